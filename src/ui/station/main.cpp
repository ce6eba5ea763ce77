// torva-station: the station window. It runs torva-update --station --json and shows what
// that program tells of each port; it holds no engine of its own.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QStandardPaths>
#include <cstdlib>

#include "ui/station/StationCommand.h"
#include "ui/station/StationModel.h"
#include "ui/station/StationProcess.h"
#include "ui/station/StationTexts.h"
#include "ui/station/StationWindow.h"

namespace {

using namespace torva::ui::station;

constexpr char kDescription[] =
    "The station window: updates TORVA-LX2 units as they are plugged in, through\n"
    "torva-update --station, and shows a tile for each port: the place, the unit's\n"
    "serial number, the stage and a bar, and the last result in large type.";

struct Options {
  QCommandLineOption port{"port",
                          "watch the USB port PLACE (a place as torva-update --list shows it); "
                          "given once or more, a tile for each from the start",
                          "PLACE"};
  QCommandLineOption results{
      "results", "append a record of each unit's run to FILE, one JSON object a line", "FILE"};
  QCommandLineOption resultsCsv{"results-csv", "the same records as CSV", "FILE"};
  QCommandLineOption stationName{
      "station-name", "the station's name in the records (default: the host's name)", "NAME"};
  QCommandLineOption force{"force", "update units even when they report that they are up to date"};
  QCommandLineOption log{"log", "keep an update.log for each unit's run"};
  QCommandLineOption updater{"updater",
                             "run the torva-update at PATH (default: the one beside this "
                             "program, else on PATH; TORVA_STATION_UPDATER does the same)",
                             "PATH"};
};

std::optional<std::string> Value(const QCommandLineParser& parser,
                                 const QCommandLineOption& option) {
  if (!parser.isSet(option)) return std::nullopt;
  return parser.value(option).toStdString();
}

StationOptions ParseOptions(const QApplication& application, const Options& o) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(kDescription));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOptions({o.port, o.results, o.resultsCsv, o.stationName, o.force, o.log, o.updater});
  parser.process(application);
  StationOptions options;
  for (const QString& port : parser.values(o.port)) options.ports.push_back(port.toStdString());
  options.results = Value(parser, o.results);
  options.resultsCsv = Value(parser, o.resultsCsv);
  options.stationName = Value(parser, o.stationName);
  options.force = parser.isSet(o.force);
  options.log = parser.isSet(o.log);
  options.updater = Value(parser, o.updater);
  return options;
}

std::optional<std::string> Updater(const StationOptions& options) {
  UpdaterLookup lookup;
  lookup.given = options.updater;
  lookup.environment = qEnvironmentVariable(kUpdaterVariable).toStdString();
  lookup.ownFolder = QCoreApplication::applicationDirPath().toStdString();
  lookup.isExecutable = [](const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).isExecutable();
  };
  lookup.onPath = [](const std::string& name) -> std::optional<std::string> {
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(name));
    if (found.isEmpty()) return std::nullopt;
    return found.toStdString();
  };
  return FindUpdater(lookup);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("torva-station"));
  QApplication::setApplicationVersion(QStringLiteral(TORVA_PROGRAM_VERSION));
  // The desktop entry's name, so that task bars match the window to its entry.
  QApplication::setDesktopFileName(QStringLiteral("com.zorvik.TorvaStation"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.zorvik.TorvaUpdater")));
  const Options optionNames;
  const StationOptions options = ParseOptions(application, optionNames);

  StationModel model(options.ports);
  StationProcess process(model);
  StationWindow window(model, process);
  QObject::connect(&process, &StationProcess::Changed, &window, &StationWindow::Refresh);
  QObject::connect(&process, &StationProcess::Ended, &window, &StationWindow::StationEnded);
  if (const auto updater = Updater(options)) {
    QStringList arguments;
    for (const std::string& argument : StationArguments(options)) {
      arguments << QString::fromStdString(argument);
    }
    process.Start(QString::fromStdString(*updater), arguments);
  } else {
    model.NotStarted(kNoUpdater);
    window.Refresh();
  }
  // An operator's screen: the window fills it.
  window.resize(window.screen()->availableGeometry().size());
  window.showMaximized();
  return QApplication::exec();
}
