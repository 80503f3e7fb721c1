#ifndef ORVANE_HOST_ROUTINGAGGREGATIONCODE_H_
#define ORVANE_HOST_ROUTINGAGGREGATIONCODE_H_

#include <map>
#include <string>

#include "HostExport.h"

// Name-to-value maps of a correlation record; names are unique and traversed in byte order.
typedef std::map<std::string, std::string> RoutingAggregationFieldArray;
typedef std::map<std::string, std::string> RoutingAggregationConditionArray;

// The host's correlation record: how one message is matched with another (a correlation token
// naming the key, and the key's value as correlation id) and what goes with the match
// (aggregation fields and conditions). Fields and conditions are insert-if-absent: once a name
// is present its value never changes through the add operations.
class ORVANE_HOST_API RoutingAggregationCode {
 public:
  // An empty record: empty token and id, no field, no condition.
  RoutingAggregationCode();
  // A record whose correlation token is `token` and correlation id is `id`, with no field and no
  // condition.
  RoutingAggregationCode(std::string token, std::string id);
  RoutingAggregationCode(const RoutingAggregationCode& other);
  RoutingAggregationCode& operator=(const RoutingAggregationCode& other);

  void setCorrelId(const std::string& id) { m_CorrelationId = id; }
  std::string getCorrelId() const { return m_CorrelationId; }
  void setCorrelToken(const std::string& token) { m_CorrelationToken = token; }
  std::string getCorrelToken() const { return m_CorrelationToken; }

  // Adds the field `token` = `identifier` unless a field of that name is already present.
  void addAggregationField(const std::string& token, const std::string& identifier) {
    // Builds the entry in place, and only when the name is absent.
    m_FieldArray.try_emplace(token, identifier);
  }
  const RoutingAggregationFieldArray& getFields() const;

  // Adds the condition `token` = `value` unless a condition of that name is already present.
  void addAggregationCondition(const std::string& token, const std::string& value) {
    m_ConditionArray.try_emplace(token, value);
  }
  const RoutingAggregationConditionArray& getConditions() const;

  // Returns true iff a field named `name` is present.
  bool containsAggregationField(std::string name) const;
  // Returns the value of the field `name`, or the empty string if there is none.
  std::string getAggregationField(std::string name) const;
  // Returns the value of the field at `position` in name order, or the empty string past the end.
  std::string getAggregationField(unsigned int position) const;
  // Returns the name of the field at `position` in name order, or the empty string past the end.
  std::string getAggregationFieldName(unsigned int position) const;
  // Sets the field `name` to `value`, replacing a value already present.
  void setAggregationField(const std::string& name, const std::string& value);
  // Writes the record, one line each for token, id, fields and conditions, to the host's log.
  void Dump() const;
  // Returns the number of fields.
  unsigned int Size() const;
  // Empties the token, the id, the fields and the conditions.
  void Clear();

 private:
  std::string m_CorrelationId;
  std::string m_CorrelationToken;
  RoutingAggregationFieldArray m_FieldArray;
  RoutingAggregationConditionArray m_ConditionArray;
};

#endif  // ORVANE_HOST_ROUTINGAGGREGATIONCODE_H_
