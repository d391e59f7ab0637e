/*
 * Turns argv into a list of given options and a list of positional arguments, checked against a
 * table of declared options. Declarations come first, because parse() looks names up in that table
 * and refuses one it lacks. parse() walks the arguments and passes those that look like options to
 * take(), which records name and value in given_; isSet(), value() and number() then read given_
 * back. Errors go through fail(), whose 2 travels up as the exit code.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const char kHelp[] = "help";
const char kVersion[] = "version";

// The window toolkit's options: whole words after one dash, with a value or
// without.
const char* const kQtValued[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                 "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
                                 "geometry", "style", "stylesheet", "name", "title", "visual"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The help's lines are at most this wide.
constexpr std::size_t kLineWidth = 79;

// `text` in lines of at most `width` characters, broken at spaces and at
// its own line breaks; every line but the first starts at `indent`.
std::string Wrapped(const std::string& text, std::size_t width, std::size_t indent) {
  std::string out;
  std::size_t column = 0;
  const auto newLine = [&] {
    out += "\n" + std::string(indent, ' ');
    column = 0;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      newLine();
      ++i;
      continue;
    }
    // Runs of spaces shrink to one: spaces are skipped here, and a single one is put back before a
    // word that continues a line.
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \n", i), text.size());
    const std::string word = text.substr(i, end - i);
    // The 1 is the space before the word. With width 10 and column 6, a word of 3 fits (6 + 1 + 3
    // = 10) and one of 4 starts a new line. A word longer than the width is never cut: it gets a
    // line to itself.
    if (column > 0 && column + 1 + word.size() > width) newLine();
    if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    i = end;
  }
  return out;
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string description)
    : program_(std::move(program)), description_(std::move(description)) {
  options_.push_back({kHelp, "Displays help on commandline options.", ""});
  options_.push_back({kVersion, "Displays version information.", ""});
}

void CommandLine::addPositional(std::string name, std::string description, std::string syntax) {
  positionalHelp_.push_back({std::move(name), std::move(description), std::move(syntax)});
}

// The empty descriptions keep these options out of helpText(). The "value" makes take() consume
// the following argument, so that the X of "-style X" does not end up among the positional
// arguments.
void CommandLine::acceptQtOptions() {
  qtWords_ = true;
  for (const char* name : kQtValued) options_.push_back({name, "", "value"});
  for (const char* name : kQtFlags) options_.push_back({name, "", ""});
}

// The pointer goes into options_, so it holds only until another option is added. Of two options
// with one name, the first declared is found.
const CommandLine::Option* CommandLine::find(const std::string& name) const {
  const auto it = std::find_if(options_.begin(), options_.end(), [&](const Option& o) { return o.name == name; });
  return it == options_.end() ? nullptr : &*it;
}

std::string CommandLine::helpText() const {
  std::string syntax;
  for (const Positional& p : positionalHelp_) syntax += " " + p.syntax;
  std::string text = "Usage: " + program_ + " [options]" + syntax + "\n" + description_ + "\n\nOptions:\n";
  // Each option's names, then its description in a column of its own.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option& o : options_) {
    if (o.description.empty()) continue;
    std::string names = o.name == kHelp ? "-h, --help" : "--" + o.name;
    if (!o.valueName.empty()) names += " <" + o.valueName + ">";
    rows.emplace_back(names, o.description);
  }
  std::vector<std::pair<std::string, std::string>> arguments;
  for (const Positional& p : positionalHelp_) arguments.emplace_back(p.name, p.description);
  std::size_t widest = 0;
  for (const auto& row : rows) widest = std::max(widest, row.first.size());
  for (const auto& row : arguments) widest = std::max(widest, row.first.size());
  // Two spaces before the names and at least two after them: with a widest name of 10,
  // descriptions start at column 14 and wrap at 79 - 14 = 65 characters.
  const std::size_t column = 2 + widest + 2;
  const auto say = [&](const auto& list) {
    for (const auto& [names, description] : list) {
      text += "  " + names + std::string(column - 2 - names.size(), ' ') +
              Wrapped(description, kLineWidth - column, column) + "\n";
    }
  };
  say(rows);
  if (!arguments.empty()) {
    text += "\nArguments:\n";
    say(arguments);
  }
  return text;
}

// Const, so that number() can call it; failure_ is mutable for that reason.
int CommandLine::fail(const std::string& message) const {
  // The error and where to look, not the whole help: the reason stays on
  // the screen (and whole in the journal).
  failure_ = message;
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more.\n", program_.c_str(), message.c_str(),
               program_.c_str());
  return 2;
}

// Moves *i forward when the value is the next argument, so that parse()'s loop does not read that
// value again as an argument of its own.
int CommandLine::take(const std::vector<std::string>& args, std::size_t* i) {
  const std::string& arg = args[*i];
  std::string body;
  if (arg.rfind("--", 0) == 0) {
    body = arg.substr(2);
  } else if (qtWords_ && arg != "-h") {
    body = arg.substr(1);
  } else {
    // Short options are only -h, alone or run together (-hh): say the
    // first letter that is none.
    if (const auto other = arg.find_first_not_of('h', 1); other != std::string::npos) {
      return fail("Unknown option " + Quoted(arg.substr(other, 1)) + ".");
    }
    body = kHelp;
  }
  std::string name = body;
  std::optional<std::string> value;
  // Only the first '=' splits: "--name=a=b" has the value "a=b". "--name=" gives an empty value,
  // which still counts as given.
  if (const auto equals = body.find('='); equals != std::string::npos) {
    name = body.substr(0, equals);
    value = body.substr(equals + 1);
  }
  const Option* option = find(name);
  if (option == nullptr || name.empty()) return fail("Unknown option " + Quoted(name) + ".");
  if (option->valueName.empty()) {
    if (value) return fail("Unexpected value after " + Quoted(arg.substr(0, arg.find('='))) + ".");
    given_.emplace_back(name, "");
    return -1;
  }
  if (!value) {
    if (*i + 1 >= args.size()) return fail("Missing value after " + Quoted(arg) + ".");
    // Taken whatever it looks like, so "--name -5" gives "-5".
    value = args[++*i];
  }
  given_.emplace_back(name, *value);
  return -1;
}

int CommandLine::parse(int argc, char** argv, const char* version) {
  arguments_.assign(argv, argv + argc);
  given_.clear();
  positional_.clear();
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments_.size(); ++i) {
    const std::string& arg = arguments_[i];
    // A lone "-" is too short to be an option and stays positional, as does everything after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional_.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (const int exit = take(arguments_, &i); exit >= 0) {
      return exit;
    }
  }
  // Looked at only after the whole line was read, so "--help --bogus" still ends with 2. With both
  // options given, help comes before version.
  if (isSet(kHelp)) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (isSet(kVersion)) {
    std::printf("%s %s\n", program_.c_str(), version);
    return 0;
  }
  return -1;
}

bool CommandLine::isSet(const std::string& name) const {
  return std::any_of(given_.begin(), given_.end(), [&](const auto& g) { return g.first == name; });
}

// Searches from the back, so that a later option overrides an earlier one. An option given with an
// empty value looks the same here as one not given; isSet() tells them apart.
std::string CommandLine::value(const std::string& name) const {
  const auto it = std::find_if(given_.rbegin(), given_.rend(), [&](const auto& g) { return g.first == name; });
  return it == given_.rend() ? std::string() : it->second;
}

std::optional<long> CommandLine::decimal(const std::string& text, long min, long max) {
  // Digits only, with an optional sign, as a person writes a number.
  const std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A sign alone is refused, as its size equals `digits`. At most 18 digits may follow the sign,
  // which a 64-bit long can hold.
  if (text.size() <= digits || text.size() > digits + 18 ||
      text.find_first_not_of("0123456789", digits) != std::string::npos) {
    return std::nullopt;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < min || value > max) return std::nullopt;
  return value;
}

// An option that was not given reads as empty text, which decimal() refuses, so it is an error
// here too. On success *exitCode is left untouched.
std::optional<long> CommandLine::number(const std::string& name, long min, long max, int* exitCode) const {
  const std::string text = value(name);
  const auto parsed = decimal(text, min, max);
  if (!parsed) {
    *exitCode = fail("--" + name + " takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ": " + text);
  }
  return parsed;
}
