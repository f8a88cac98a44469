/*
 * Starts and ends the service program through the platform layer and prepares its argument text in
 * two independent ways. SplitArguments produces the real argv, while CommandLineForLog scans the
 * raw text and produces only what a failed start logs. Nothing is kept between calls.
 */
#include "util/ZSystemHelper.h"

#include "base/logging.h"
#include "platform/guid.h"
#include "platform/process_scan.h"

namespace pilot {
namespace {

constexpr char kProxyOption[] = "--http_proxy=";
constexpr char kMask[] = "***";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

bool ZSystemHelper::StartProcess(const std::string& executable,
                                 const std::string& arguments,
                                 const std::vector<std::string>& environment,
                                 std::unique_ptr<vell::platform::ProcessJob>* job) {
  std::vector<std::string> argv = SplitArguments(arguments);
  // The program file becomes argv[0], ahead of the split items.
  argv.insert(argv.begin(), executable);
  int error = 0;
  std::unique_ptr<vell::platform::ProcessJob> started =
      vell::platform::ProcessJob::Start(argv, environment, &error);
  // The result is held in a local first, so `*job` keeps its old value when the start fails.
  if (!started) {
    LOG(ERROR) << "failed to create process " << CommandLineForLog(executable, arguments)
               << " with error " << error;
    return false;
  }
  *job = std::move(started);
  return true;
}

void ZSystemHelper::KillProcessByName(const std::string& executable, bool force) {
  // Reports nothing, like the system command it replaces; the bound only keeps a copy that
  // will not die from blocking the caller for ever.
  vell::platform::EndCopiesOfExecutable(executable, force);
}

std::string ZSystemHelper::CreateGuidString() {
  return vell::platform::NewGuidString();
}

std::vector<std::string> ZSystemHelper::SplitArguments(const std::string& arguments) {
  std::vector<std::string> items;
  std::string item;
  // Tells an empty item from no item: `""` sets it without adding a character and still yields an
  // empty string, while repeated blanks yield nothing.
  bool in_item = false;
  bool quoted = false;
  size_t i = 0;
  while (i < arguments.size()) {
    const char c = arguments[i];
    if (c == '\\') {
      size_t backslashes = 0;
      while (i < arguments.size() && arguments[i] == '\\') {
        ++backslashes;
        ++i;
      }
      in_item = true;
      if (i < arguments.size() && arguments[i] == '"') {
        // Three backslashes and a quote give one backslash and a literal quote, which is consumed
        // here. Two give one backslash and leave the quote in place, so the next pass treats it as
        // grouping.
        item.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          item += '"';
          ++i;
        }
      } else {
        item.append(backslashes, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      in_item = true;
    } else if (IsBlank(c) && !quoted) {
      if (in_item)
        items.push_back(item);
      item.clear();
      in_item = false;
    } else {
      item += c;
      in_item = true;
    }
    ++i;
  }
  if (in_item)
    items.push_back(item);
  return items;
}

std::string ZSystemHelper::CommandLineForLog(const std::string& executable,
                                             const std::string& arguments) {
  std::string shown;
  bool quoted = false;
  size_t i = 0;
  while (i < arguments.size()) {
    // Tested at every position, not just at the start of an item, so the option is also found
    // inside quotes. `quoted` carries over into the value scan, where a blank inside quotes does
    // not end the value.
    if (arguments.compare(i, sizeof(kProxyOption) - 1, kProxyOption) != 0) {
      if (arguments[i] == '"')
        quoted = !quoted;
      shown += arguments[i++];
      continue;
    }
    shown += kProxyOption;
    i += sizeof(kProxyOption) - 1;
    // The value runs to the next blank outside quotes.
    const size_t begin = i;
    while (i < arguments.size() && (quoted || !IsBlank(arguments[i]))) {
      if (arguments[i] == '"')
        quoted = !quoted;
      ++i;
    }
    const std::string value = arguments.substr(begin, i - begin);
    // The last '@' is used so that a password containing one is masked whole: `user:p@q@host:3128`
    // becomes `***@host:3128`. A value without '@' is shown as it is.
    const size_t at = value.rfind('@');
    if (at == std::string::npos) {
      shown += value;
      continue;
    }
    const size_t scheme = value.find("://");
    const size_t user = (scheme != std::string::npos && scheme < at) ? scheme + 3 : 0;
    shown += value.substr(0, user) + kMask + value.substr(at);
  }
  std::string line = "\"" + executable + "\"";
  if (!arguments.empty())
    line += " " + shown;
  return line;
}

}  // namespace pilot
