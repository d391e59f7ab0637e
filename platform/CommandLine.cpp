#include "CommandLine.h"

#include <cstdio>

namespace {

const QCommandLineOption kHelp(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                               QStringLiteral("Displays help on commandline options."));
const QCommandLineOption kVersion(QStringLiteral("version"),
                                  QStringLiteral("Displays version information."));

QCommandLineOption Hidden(const QString& name, bool takesValue) {
  QCommandLineOption option(name, QString(), takesValue ? QStringLiteral("value") : QString());
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  return option;
}

}  // namespace

CommandLine::CommandLine(QString program, const QString& description)
    : program_(std::move(program)) {
  parser_.setApplicationDescription(description);
  parser_.addOptions({kHelp, kVersion});
}

void CommandLine::addPositional(const QString& name, const QString& description,
                                const QString& syntax) {
  parser_.addPositionalArgument(name, description, syntax);
}

void CommandLine::acceptQtOptions() {
  // Qt's options begin with one dash and are whole words.
  parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin",
                           "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
                           "geometry", "style", "stylesheet", "name", "title", "visual"}) {
    parser_.addOption(Hidden(QLatin1String(name), true));
  }
  for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    parser_.addOption(Hidden(QLatin1String(name), false));
  }
}

QString CommandLine::helpText() const {
  return parser_.helpText().replace(QStringLiteral("<executable_name>"), program_);
}

int CommandLine::fail(const QString& message) const {
  std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(program_), qPrintable(message),
               qPrintable(helpText()));
  return 2;
}

int CommandLine::parse(int argc, char** argv, const char* version) {
  arguments_.clear();
  for (int i = 0; i < argc; ++i) {
    arguments_ << QString::fromLocal8Bit(argv[i]);
  }
  if (!parser_.parse(arguments_)) {
    return fail(parser_.errorText());
  }
  if (parser_.isSet(kHelp)) {
    std::fputs(qPrintable(helpText()), stdout);
    return 0;
  }
  if (parser_.isSet(kVersion)) {
    std::printf("%s %s\n", qPrintable(program_), version);
    return 0;
  }
  return -1;
}

std::optional<long> CommandLine::decimal(const QString& text, long min, long max) {
  bool ok = false;
  const long value = text.toLong(&ok, 10);
  if (!ok || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<long> CommandLine::number(const QString& name, long min, long max,
                                        int* exitCode) const {
  const QString text = parser_.value(name);
  const auto value = decimal(text, min, max);
  if (!value) {
    *exitCode = fail(QStringLiteral("--%1 takes a number from %2 to %3: %4")
                         .arg(name).arg(min).arg(max).arg(text));
  }
  return value;
}
