/*
 * Runs CommandLine on argument lists and checks its exit code, what it prints and the values it
 * holds afterwards. Parse declares the same options for each case and fills a Parsed, whose exit
 * is -1 when the program is to go on, 0 after help or version and 2 after a bad command line.
 * Number reading is tested apart, on plain text and then through an option.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the command line itself, so that values can be asked for after the parse. Each parse takes
// a new one, since Parse adds the options to it.
struct Parsed {
  int exit;
  std::string out, err;
  CommandLine cli{"prog", "Reads keys."};
};

// Parses `args` (after the program's name) with a flag, two options that
// take a value and one positional argument.
void Parse(const std::vector<std::string>& args, Parsed* parsed) {
  parsed->cli.add({"once", "Reads one key.", ""});
  parsed->cli.add({"keys", "The key book.", "file"});
  parsed->cli.add({"count", "How many keys.", "n"});
  parsed->cli.addPositional("port", "The serial port.", "[port]");
  std::vector<std::string> words{"prog"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers go into the strings of `words`, so it must be complete by now: a later insert
  // could move them.
  for (std::string& word : words) argv.push_back(word.data());
  // Both captures are ended right after the parse, as gtest allows only one at a time for each
  // stream.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  parsed->exit = parsed->cli.parse(static_cast<int>(argv.size()), argv.data(), "1.2");
  parsed->out = testing::internal::GetCapturedStdout();
  parsed->err = testing::internal::GetCapturedStderr();
}

const char kTryHelp[] = "\nTry 'prog --help' for more.\n";

}  // namespace

TEST(CommandLine, ValuesFlagsAndPositionalArgumentsAreTakenAsGiven) {
  struct Case {
    std::vector<std::string> args;
    std::string keys;  // the value of --keys
    bool once;
    std::vector<std::string> positional;
  };
  // Only the first '=' splits an option from its value: --keys=a=b gives "a=b". After "--"
  // everything is positional, while "-" alone is an ordinary argument.
  const Case cases[] = {
      {{"--keys", "a.txt", "COM1"}, "a.txt", false, {"COM1"}},
      {{"--keys=a=b", "--once"}, "a=b", true, {}},
      {{"--keys="}, "", false, {}},
      // An option's value is the next word, whatever it looks like.
      {{"--keys", "--once"}, "--once", false, {}},
      {{"--keys", "a", "--keys", "b"}, "b", false, {}},  // the last one counts
      {{"--", "--once", "-h"}, "", false, {"--once", "-h"}},
      {{"-", "--once"}, "", true, {"-"}},
      {{"COM1", "--once", "COM2"}, "", true, {"COM1", "COM2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parsed parsed;
    Parse(c.args, &parsed);
    EXPECT_EQ(parsed.exit, -1);
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(parsed.cli.value("keys"), c.keys);
    EXPECT_EQ(parsed.cli.isSet("once"), c.once);
    EXPECT_EQ(parsed.cli.positional(), c.positional);
  }
}

TEST(CommandLine, ABadCommandLineSaysOneReasonAndWhereHelpIs) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // In -hx the h is a known flag and is passed over, so the x is what gets named.
  const Case cases[] = {
      {{"--keys"}, "Missing value after '--keys'."},
      {{"--once=yes"}, "Unexpected value after '--once'."},
      {{"--nope"}, "Unknown option 'nope'."},
      {{"--nope=1"}, "Unknown option 'nope'."},
      {{"--=1"}, "Unknown option ''."},
      {{"-x"}, "Unknown option 'x'."},
      {{"-hx"}, "Unknown option 'x'."},
      // The first fault is the one said, even after --help.
      {{"--help", "--nope", "--keys"}, "Unknown option 'nope'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parsed parsed;
    Parse(c.args, &parsed);
    EXPECT_EQ(parsed.exit, 2);
    // Holds for --help with a bad option after it too: help is not printed before the whole line
    // has been read.
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, "prog: " + c.reason + kTryHelp);
  }
}

TEST(CommandLine, HelpAndVersionEndTheProgramWithZero) {
  Parsed version;
  Parse({"COM1", "--version"}, &version);
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out, "prog 1.2\n");

  // -hh is the same flag twice in one word. Help also wins over the --version that follows it.
  for (const char* help : {"-h", "-hh", "--help"}) {
    Parsed parsed;
    Parse({"--once", help, "--version"}, &parsed);
    EXPECT_EQ(parsed.exit, 0) << help;
    EXPECT_EQ(parsed.out, parsed.cli.helpText()) << help;
    EXPECT_EQ(parsed.err, "");
  }
  Parsed parsed;
  Parse({}, &parsed);
  const std::string help = parsed.cli.helpText();
  // rfind from position 0 can match only at the start, so this checks how the text begins.
  EXPECT_EQ(help.rfind("Usage: prog [options] [port]\nReads keys.\n\nOptions:\n", 0), 0u) << help;
  EXPECT_NE(help.find("  --keys <file>"), std::string::npos) << help;
  EXPECT_NE(help.find("\nArguments:\n  port "), std::string::npos) << help;
}

TEST(CommandLine, NumbersAreDecimalAsAPersonWritesThem) {
  struct Case {
    const char* text;
    long min, max;
    std::optional<long> value;
  };
  // Both bounds are within the range: 255 passes with a maximum of 255, 256 gives nothing. Blanks
  // on either side are refused, not skipped.
  const Case cases[] = {
      {"8", 0, 255, 8},
      {"08", 0, 255, 8},
      {"010", 0, 255, 10},  // never octal
      {"+5", 0, 255, 5},
      {"-3", -5, 5, -3},
      {"255", 0, 255, 255},
      {"256", 0, 255, std::nullopt},
      {"-1", 0, 255, std::nullopt},
      {"", 0, 255, std::nullopt},
      {"-", -5, 5, std::nullopt},
      {"0x10", 0, 255, std::nullopt},
      {"1e3", 0, 5000, std::nullopt},
      {" 5", 0, 255, std::nullopt},
      {"5 ", 0, 255, std::nullopt},
      {"99999999999999999999", 0, 255, std::nullopt},  // past what a long holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CommandLine::decimal(c.text, c.min, c.max), c.value);
  }

  Parsed parsed;
  Parse({"--count", "300"}, &parsed);
  // Starts at a value that number() would not leave on failure, so the 2 below is its doing.
  int exit = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(parsed.cli.number("count", 1, 255, &exit), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("prog: --count takes a number from 1 to 255: 300") + kTryHelp);
  EXPECT_EQ(exit, 2);
}
