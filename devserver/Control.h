// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The control endpoint shared by every listener: injected faults and the record
// of the requests seen. See DevServer.h for the endpoint's fields.

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

class Control {
public:
    // Runs first for every request on every listener. Answers control requests and
    // faults that answer at once; otherwise notes the request and the body faults
    // to apply and lets routing go on.
    httplib::Server::HandlerResponse PreRouting(const char *listener, const httplib::Request &req,
                                                httplib::Response &res);
    // Runs after the response is complete but before it is sent: applies body faults.
    void PostRouting(const httplib::Request &req, httplib::Response &res);
    // Ends injected waits early (server shutdown).
    void Stopping();

private:
    struct Fault {
        std::string path;
        bool prefix = false;
        std::string method; // empty: any
        long long count = 1; // requests left; negative: until reset
        int status = 0;
        int delayMs = 0;
        long long drop = -1;
        bool lengthSet = false;
        long long lengthDelta = 0;
        long long rate = 0;
    };
    struct Record {
        std::string listener, method, path, range, ifModifiedSince, target;
    };

    void HandleControl(const httplib::Request &req, httplib::Response &res);
    std::string RequestsJson(const std::string &path);

    std::mutex lock;
    std::atomic<bool> stopping{false};
    std::vector<Fault> faults;
    std::vector<Record> records;
};

// JSON string literal of s (quotes included).
std::string JsonString(const std::string &s);

} // namespace devserver
