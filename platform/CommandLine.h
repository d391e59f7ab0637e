#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

// The one way our programs read their command lines: QCommandLineParser,
// with --help and --version, messages that start with the program's name,
// exit code 2 for a command line that cannot be taken, and numbers that are
// always decimal ("08" is 8, "010" is 10). Reading needs no application
// object, so --help and --version work without a display.
class CommandLine {
 public:
  CommandLine(QString program, const QString& description);

  void add(const QCommandLineOption& option) { parser_.addOption(option); }
  void addPositional(const QString& name, const QString& description, const QString& syntax);
  // Accepts Qt's own options (-platform offscreen, -display :1, -style X,
  // ...) beside ours and leaves them for the application object.
  void acceptQtOptions();

  // Reads the command line. -1 to go on; otherwise the program ends with
  // this code: 0 after --help or --version, 2 after a bad command line.
  int parse(int argc, char** argv, const char* version);

  bool isSet(const QString& name) const { return parser_.isSet(name); }
  QString value(const QString& name) const { return parser_.value(name); }
  QStringList values(const QString& name) const { return parser_.values(name); }
  QStringList positional() const { return parser_.positionalArguments(); }
  // The arguments as given, for options whose order among the positional
  // arguments matters.
  const QStringList& arguments() const { return arguments_; }

  // The value of an option that is a decimal number from min to max; on a
  // bad value the error is said and *exitCode set to 2.
  std::optional<long> number(const QString& name, long min, long max, int* exitCode) const;
  // Says what is wrong with the command line and returns 2.
  int fail(const QString& message) const;

  static std::optional<long> decimal(const QString& text, long min, long max);

 private:
  QString helpText() const;

  QString program_;
  QCommandLineParser parser_;
  QStringList arguments_;
};
