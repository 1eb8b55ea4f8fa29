// relay.h - a relay between the terminal's line and the host's, in its own
// thread: it forwards both ways and records what passes, and a test can
// have it run a hook on the terminal's bytes or cut the host off and send
// the terminal its own bytes instead.
#ifndef RT_TESTS_HOST_RELAY_H
#define RT_TESTS_HOST_RELAY_H

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace rt::test {

class Relay {
public:
    Relay(int fromTerminal, int toHost) : terminal_(fromTerminal), host_(toHost) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Relay() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Called (in the relay's thread) with everything the terminal sent so
    // far, before the newest bytes go on to the host.
    void OnTerminal(std::function<void(const std::string &)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    // From now on the host's bytes are dropped and `bytes` go to the terminal.
    void CutHost(const std::string &bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        cut_ = true;
        if (!bytes.empty() && write(terminal_, bytes.data(), bytes.size()) < 0) return;
    }
    std::string FromHost() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fromHost_;
    }
    std::string FromTerminal() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fromTerminal_;
    }

private:
    static bool WriteAll(int fd, const char *p, size_t n) {
        while (n > 0) {
            const ssize_t w = write(fd, p, n);
            if (w <= 0) return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    void Run() {
        char buf[8192];
        while (!stop_) {
            pollfd p[2] = {{terminal_, POLLIN, 0}, {host_, POLLIN, 0}};
            if (poll(p, 2, 5) <= 0) continue;
            if (p[0].revents) {
                const ssize_t r = read(terminal_, buf, sizeof buf);
                if (r <= 0) return;
                std::lock_guard<std::mutex> lock(mutex_);
                fromTerminal_.append(buf, size_t(r));
                if (hook_) hook_(fromTerminal_);
                if (!WriteAll(host_, buf, size_t(r))) return;
            }
            if (p[1].revents) {
                const ssize_t r = read(host_, buf, sizeof buf);
                if (r <= 0) return;
                std::lock_guard<std::mutex> lock(mutex_);
                fromHost_.append(buf, size_t(r));
                if (!cut_ && !WriteAll(terminal_, buf, size_t(r))) return;
            }
        }
    }

    int terminal_, host_;
    std::mutex mutex_;
    std::function<void(const std::string &)> hook_;
    bool cut_ = false;
    std::string fromHost_, fromTerminal_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace rt::test

#endif  // RT_TESTS_HOST_RELAY_H
