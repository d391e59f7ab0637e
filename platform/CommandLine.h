#pragma once

#include <optional>
#include <string>
#include <vector>

// The one way our programs read their command lines: long options
// (--name VALUE, --name=VALUE), -h/--help and --version, messages that start
// with the program's name, exit code 2 for a command line that cannot be
// taken, and numbers that are always decimal ("08" is 8, "010" is 10).
// Plain C++: values are the bytes as given, never re-encoded, so a check
// sees exactly what the user typed. Needs no application object, so --help
// and --version work without a display.
class CommandLine {
 public:
  // What an option's value names, for a program that hands its options on
  // to run elsewhere (a service starts in the system's folder).
  enum class Names {
    Nothing,  // a word, a number, a host, a port
    File,     // a file or a folder
    Program,  // a file, or a bare name looked up on PATH
  };
  struct Option {
    std::string name;         // without the dashes
    std::string description;  // for --help; an option without one is hidden
    std::string valueName;    // empty: a flag that takes no value
    Names names = Names::Nothing;
  };

  CommandLine(std::string program, std::string description);

  void add(Option option) { options_.push_back(std::move(option)); }
  void addPositional(std::string name, std::string description, std::string syntax);
  // Accepts the window toolkit's own options (-platform offscreen, -display
  // :1, -style X, ...) beside ours: whole words after one dash, left in argv
  // for the application object.
  void acceptQtOptions();

  // Reads the command line. -1 to go on; otherwise the program ends with
  // this code: 0 after --help or --version, 2 after a bad command line.
  int parse(int argc, char** argv, const char* version);

  bool isSet(const std::string& name) const;
  // The last value given for the option; empty when it was not given.
  std::string value(const std::string& name) const;
  const std::vector<std::string>& positional() const { return positional_; }
  // The arguments as given, for options whose order among the positional
  // arguments matters.
  const std::vector<std::string>& arguments() const { return arguments_; }

  // The value of an option that is a decimal number from min to max; on a
  // bad value the error is said and *exitCode set to 2.
  std::optional<long> number(const std::string& name, long min, long max, int* exitCode) const;
  // Says what is wrong with the command line, and that --help tells more,
  // and returns 2.
  int fail(const std::string& message) const;
  // The last thing fail() said was wrong ("unknown option --bogus"), for a
  // program that shows it elsewhere too (a window's box); empty before.
  const std::string& failure() const { return failure_; }

  static std::optional<long> decimal(const std::string& text, long min, long max);

  // The options declared, in their order.
  const std::vector<Option>& options() const { return options_; }

  // The help, as --help prints it.
  std::string helpText() const;

 private:
  const Option* find(const std::string& name) const;
  // Takes one argument (and the next, for a value); -1 to go on, else the
  // exit code.
  int take(const std::vector<std::string>& args, std::size_t* i);

  std::string program_;
  std::string description_;
  std::vector<Option> options_;
  struct Positional {
    std::string name, description, syntax;
  };
  std::vector<Positional> positionalHelp_;
  bool qtWords_ = false;

  std::vector<std::pair<std::string, std::string>> given_;  // name, value, in order
  std::vector<std::string> positional_;
  std::vector<std::string> arguments_;
  mutable std::string failure_;
};
