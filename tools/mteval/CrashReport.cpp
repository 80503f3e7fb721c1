#include "CrashReport.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "runtime/Utf8Decode.h"

namespace mteval {
namespace {

// The plugin's path as the handler writes it: set before the handlers are installed, and never
// changed while they could run.
char g_Plugin[4096];
std::size_t g_PluginSize = 0;

// The message that each thread evaluates now, as EvaluatingMessage sets it.
thread_local const char* t_Message = nullptr;
thread_local std::size_t t_MessageSize = 0;

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "Segmentation fault";
    case SIGBUS:
      return "Bus error";
    case SIGFPE:
      return "Floating point exception";
    case SIGILL:
      return "Illegal instruction";
    default:
      return "Aborted";
  }
}

// A line of fixed room, filled with write(2) in mind: nothing here allocates or locks.
class SignalLine {
 public:
  // Adds `text` escaped as terminalText escapes it (which allocates, so it cannot serve here).
  void add(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      const Orvane::Utf8Step step = Orvane::decodeUtf8(text, i);
      const char32_t cp = step.codePoint;
      const bool control = step.malformed || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
      for (; i < step.next; ++i) addByte(static_cast<unsigned char>(text[i]), control);
    }
  }
  void write() {
    m_Text[m_Size++] = '\n';
    for (std::size_t done = 0; done < m_Size;) {
      const ssize_t written = ::write(STDERR_FILENO, m_Text + done, m_Size - done);
      if (written <= 0) return;
      done += static_cast<std::size_t>(written);
    }
  }

 private:
  void addByte(unsigned char byte, bool escaped) {
    static const char kHex[] = "0123456789ABCDEF";
    if (m_Size + 5 >= sizeof m_Text) return;  // room for the escape and the line break
    if (!escaped) {
      m_Text[m_Size++] = static_cast<char>(byte);
    } else if (byte == '\n' || byte == '\r') {
      m_Text[m_Size++] = '\\';
      m_Text[m_Size++] = byte == '\n' ? 'n' : 'r';
    } else {
      m_Text[m_Size++] = '\\';
      m_Text[m_Size++] = 'x';
      m_Text[m_Size++] = kHex[byte >> 4];
      m_Text[m_Size++] = kHex[byte & 0xF];
    }
  }

  char m_Text[8192];
  std::size_t m_Size = 0;
};

void reportCrash(int signal) {
  SignalLine line;
  line.add("mteval: ");
  line.add(signalName(signal));
  if (t_Message != nullptr) {
    line.add(" while evaluating ");
    line.add(std::string_view(t_Message, t_MessageSize));
    line.add(" with the plugin ");
  } else {
    line.add(" while loading the plugin ");
  }
  line.add(std::string_view(g_Plugin, g_PluginSize));
  line.write();
  // Ended by the signal itself, so that the status says what happened.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void reportCrashesWith(const std::string& pluginPath) {
  g_PluginSize = std::min(pluginPath.size(), sizeof g_Plugin);
  std::memcpy(g_Plugin, pluginPath.data(), g_PluginSize);
  struct sigaction action {};
  action.sa_handler = reportCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int signal : kCrashSignals) sigaction(signal, &action, nullptr);
}

EvaluatingMessage::EvaluatingMessage(const std::string& name)
    : m_Before(t_Message), m_BeforeSize(t_MessageSize) {
  t_Message = name.c_str();
  t_MessageSize = name.size();
}

EvaluatingMessage::~EvaluatingMessage() {
  t_Message = m_Before;
  t_MessageSize = m_BeforeSize;
}

}  // namespace mteval
