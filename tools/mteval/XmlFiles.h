#ifndef ORVANE_TOOLS_MTEVAL_XMLFILES_H_
#define ORVANE_TOOLS_MTEVAL_XMLFILES_H_

#include <map>
#include <stdexcept>
#include <string>

namespace mteval {

// Writes each message's document to a file of its own in one folder, for --to-xml --out: the
// only message of an input as NAME.xml, the N-th of several as NAME#N.xml, NAME being the
// input's file name without its folder ("stdin" for standard input), so that a file's name is
// the name under which mteval reports the message, and bulk.fin and bulk.xml stay apart. A name
// that ends in ".xml" already (any case) gets no second one: a.xml gives a.xml.
class XmlFiles {
 public:
  // Creates `folder` (and its parents) when it does not exist. Throws std::runtime_error naming
  // the folder when it cannot be created.
  explicit XmlFiles(std::string folder);

  // Returns the file name of the message named `message` (as MessageReader names it: `input`
  // or `input#N`) of the input at `input`.
  static std::string fileName(const std::string& input, const std::string& message);

  // Writes `xml` to the file of message `message` of `input`, replacing a file of an earlier
  // run, and returns its path. The file appears whole or not at all. Throws std::runtime_error
  // naming the file when it cannot be written, when it is the input itself (the folder holds the
  // input, under the document's name), or when this object wrote it already for another
  // message (two inputs of one name in different folders, say), which it leaves as it is.
  std::string write(const std::string& input, const std::string& message, const std::string& xml);

 private:
  std::string m_Folder;
  std::map<std::string, std::string> m_Written;  // file name -> the message written to it
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_XMLFILES_H_
