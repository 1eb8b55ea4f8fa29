// script_peer.h - a scripted partner on the far end of the line: it runs in
// its own thread, records everything the library sends, and answers each
// trigger text with a reply once (in order), as a modem or a login
// dialogue would.
#ifndef RT_TESTS_HOST_SCRIPT_PEER_H
#define RT_TESTS_HOST_SCRIPT_PEER_H

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rt {

class ScriptedPeer {
public:
    // rules: (trigger, reply); the reply goes out when the trigger has
    // arrived since the previous rule fired. An empty trigger fires at once.
    ScriptedPeer(int fd, std::vector<std::pair<std::string, std::string>> rules)
        : fd_(fd), rules_(std::move(rules)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() { Stop(); }
    // Stops the partner once the line has been quiet for a moment; returns
    // everything it received.
    std::string Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        return received_;
    }

private:
    void Run() {
        size_t next = 0, from = 0;
        char buf[512];
        int quiet = 0;  // polls without data since the stop was asked
        while (!stop_ || quiet < 25) {
            while (next < rules_.size() && received_.find(rules_[next].first, from) != std::string::npos) {
                from = received_.find(rules_[next].first, from) + rules_[next].first.size();
                const std::string &reply = rules_[next].second;
                if (!reply.empty() && write(fd_, reply.data(), reply.size()) < 0) return;
                ++next;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 2) <= 0) {
                if (stop_) ++quiet;
                continue;
            }
            quiet = 0;
            const ssize_t r = read(fd_, buf, sizeof buf);
            if (r <= 0) return;
            received_.append(buf, size_t(r));
        }
    }

    int fd_;
    std::vector<std::pair<std::string, std::string>> rules_;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace rt

#endif  // RT_TESTS_HOST_SCRIPT_PEER_H
