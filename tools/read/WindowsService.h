#pragma once
// kestrova-read.exe as a Windows service: installed and removed by itself,
// run under the Service Control Manager, its messages in the Event Log.
#include <functional>
#include <string>
#include <vector>

// The exit code that says the options were refused: the service stops and
// is not started again (Linux's RestartPreventExitStatus=2).
constexpr int kBadOptionsExit = 2;

// --install-service NAME [options]: `options` were checked already; the
// service starts with the machine, runs `program --service NAME options`,
// and is restarted when it fails. The exit code.
int InstallService(const std::string& program, const std::string& name, const std::vector<std::string>& options);
// --remove-service NAME: stopped first when it runs. The exit code.
int RemoveService(const std::string& name);
// --service NAME, as the Service Control Manager starts it: `run` is the
// program's own run, whose exit code says how the service ends. It calls
// `started` once it has what it needs to read (options, key book,
// journal); until then the service is starting, and a run that ends before
// is a start that failed, said to the Service Control Manager as such.
int RunAsService(const std::string& name, std::function<int(const std::function<void()>& started)> run);
