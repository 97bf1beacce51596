#pragma once
// The crash-reporting kit's client, as the client uses it: start the crash-report handler
// program once and wait until it runs. On Linux the handler is an external program next to the
// client; this layer starts it with the reports folder, the upload address and our process id,
// hands it the annotations through a pipe (never on the command line, where other users could
// read the upload token) and waits for it to report that it is ready. Writing and uploading
// reports is the handler's business; without a handler program nothing is captured.
//
// Annotation pipe format: one "name=value" line per annotation. Values come partly from
// outside (the session id of the launch URL), so a backslash, a line feed and a carriage
// return in a name or value are written as "\\", "\n" and "\r": a value can never add a
// line of its own (a second "token=").
//
// The handler normally runs until this process ends (it watches our process id). Should it end
// earlier, it is waited for at once, so it never lingers as a zombie.
//
// One thread at a time (the shell's start-up thread).

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kr_os {
class child_reaper;
}

namespace crashpad {

class CrashpadClient {
public:
    CrashpadClient();
    virtual ~CrashpadClient();
    CrashpadClient(const CrashpadClient&) = delete;
    CrashpadClient& operator=(const CrashpadClient&) = delete;

    // True when the handler program was launched.
    virtual bool StartHandler(const std::string& handler, const std::string& database, const std::string& metrics_dir,
                              const std::string& url, const std::map<std::string, std::string>& annotations,
                              const std::vector<std::string>& arguments, bool restartable, bool asynchronous_start);
    // True when the launched handler reported that it is ready within the time-out.
    virtual bool WaitForHandlerStart(unsigned int timeout_ms);

private:
    int ready_fd_ = -1;  // read end of the handler's ready pipe
    std::unique_ptr<kr_os::child_reaper> reaper_;
};

}  // namespace crashpad
