// SPDX-License-Identifier: GPL-2.0-or-later
#include "Control.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace devserver {

namespace {

// What PreRouting decided for the request this thread is serving; PostRouting
// takes it. Both run on the same thread for one request.
struct BodyFault {
    // This is the request the decision belongs to. PostRouting acts only when it gets this same
    // request object, so a stale value left on the thread is ignored.
    const httplib::Request *req = nullptr;
    long long drop = -1;
    bool lengthSet = false;
    long long lengthDelta = 0;
    long long rate = 0;
    // Set when an answer was given at once to a request that carries a body. The connection is
    // then closed after the answer rather than reused.
    bool closeAfter = false;
};
// Holds one decision per worker thread, because PreRouting and PostRouting for a request run on
// the same thread. PreRouting clears it first for every request.
thread_local BodyFault tlsFault;

// Sleeps until `due`, in short steps, unless the server is stopping.
void SleepUntil(std::chrono::steady_clock::time_point due, const std::atomic<bool> &stopping)
{
    // Wakes at least every 50 ms so that a stop is noticed. It returns at once if the server is
    // already stopping.
    while (!stopping.load() && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_until(std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
}

// State of one faulty body while it is being sent.
struct Budget {
    long long limit = -1;    // body bytes to send before the connection is closed; -1: all
    long long expected = -1; // length the provider will produce, when known
    bool closeAtEnd = false;
    long long rate = 0;
    long long sent = 0;
    std::chrono::steady_clock::time_point start{};
    const std::atomic<bool> *stopping = nullptr;

    // Returns the size of the next write from n pending bytes. It is at most 64 KiB and at most a
    // twentieth of the rate, but never below 1 (rate 1000 gives 50 bytes). It is also never more
    // than limit - sent, so 0 means the cut point is reached.
    size_t Piece(size_t n) const
    {
        size_t piece = std::min<size_t>(n, 64 * 1024);
        if (rate > 0)
            piece = std::min<size_t>(piece, std::max<long long>(1, rate / 20));
        if (limit >= 0)
            piece = std::min<size_t>(piece, static_cast<size_t>(std::max<long long>(0, limit - sent)));
        return piece;
    }

    // Sleeps until the moment `sent` bytes are due at the rate, counted from start. For example,
    // rate 1000 and sent 500 wait until start + 0.5 s.
    void Throttle()
    {
        if (rate <= 0)
            return;
        SleepUntil(start + std::chrono::microseconds(sent * 1000000 / rate), *stopping);
    }
};

// The whole text must be a number. Empty text, trailing characters ("12x") or an out-of-range
// value give the fallback.
long long ToLong(const std::string &text, long long fallback)
{
    if (text.empty())
        return fallback;
    try {
        size_t used = 0;
        long long v = std::stoll(text, &used);
        return used == text.size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

// A request counts as carrying a body when it has a positive Content-Length or any
// Transfer-Encoding header.
bool ExpectsBody(const httplib::Request &req)
{
    return ToLong(req.get_header_value("Content-Length"), 0) > 0 || req.has_header("Transfer-Encoding");
}

} // namespace

std::string JsonString(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

httplib::Server::HandlerResponse Control::PreRouting(const char *listener, const httplib::Request &req,
                                                     httplib::Response &res)
{
    using HR = httplib::Server::HandlerResponse;
    // Cleared before anything else so that no decision from an earlier request on this thread
    // survives.
    tlsFault = BodyFault{};
    // Ranges are for the handlers to interpret (httplib would otherwise cut bodies
    // and error texts again). The request object itself is not const.
    const_cast<httplib::Request &>(req).ranges.clear();

    // Control requests are handled before the record and the fault list. They are therefore never
    // recorded and never faulted.
    if (req.path.rfind("/__control/", 0) == 0) {
        HandleControl(req, res);
        if (ExpectsBody(req))
            tlsFault = BodyFault{&req, -1, false, 0, 0, true};
        return HR::Handled;
    }

    Fault fault;
    bool matched = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Every other request is recorded, whether or not a fault matches it.
        records.push_back(Record{listener, req.method, req.path, req.get_header_value("Range"),
                                 req.get_header_value("If-Modified-Since"), req.target});
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            bool pathOk = it->prefix ? req.path.rfind(it->path, 0) == 0 : req.path == it->path;
            // Faults with count 0 are skipped. Faults are tried in the order they were added, and
            // the first match wins.
            if (!pathOk || (!it->method.empty() && it->method != req.method) || it->count == 0)
                continue;
            fault = *it;
            matched = true;
            // A positive count is decremented and the fault is erased at zero; a negative count
            // never changes, so that fault lasts until reset. The break follows the erase, so the
            // invalidated iterator is not used again.
            if (it->count > 0 && --it->count == 0)
                faults.erase(it);
            break;
        }
    }
    if (!matched)
        return HR::Unhandled;

    // The delay comes before the status, so a fault with both waits and then answers.
    if (fault.delayMs > 0)
        SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.delayMs), stopping);
    // An injected status replaces the normal answer, and the drop, length and rate settings of
    // that fault are not applied.
    if (fault.status > 0) {
        res.status = fault.status;
        res.set_content("injected fault " + std::to_string(fault.status) + "\n", "text/plain");
        if (ExpectsBody(req))
            tlsFault = BodyFault{&req, -1, false, 0, 0, true};
        return HR::Handled;
    }
    // Routing goes on normally. PostRouting later picks up the body effects from tlsFault.
    tlsFault = BodyFault{&req, fault.drop, fault.lengthSet, fault.lengthDelta, fault.rate, false};
    return HR::Unhandled;
}

void Control::PostRouting(const httplib::Request &req, httplib::Response &res)
{
    // Taken and cleared together, so the value is used at most once.
    BodyFault fault = tlsFault;
    tlsFault = BodyFault{};
    if (fault.req != &req)
        return;
    // No body effect and no close was asked for, so the response goes out untouched.
    if (fault.drop < 0 && !fault.lengthSet && fault.rate <= 0 && !fault.closeAfter)
        return;

    // Works out the real body length: the body size, else the provider's declared length, with -1
    // when a provider gives none, and 0 when there is no body at all.
    long long actual = -1;
    if (!res.body.empty())
        actual = static_cast<long long>(res.body.size());
    else if (res.content_provider_)
        actual = res.content_length_ > 0 ? static_cast<long long>(res.content_length_) : -1;
    else
        actual = 0;

    auto budget = std::make_shared<Budget>();
    budget->limit = fault.drop;
    budget->rate = fault.rate;
    budget->stopping = &stopping;
    // A changed announced length no longer matches the bytes sent, so the connection must not be
    // reused.
    budget->closeAtEnd = fault.lengthSet || fault.closeAfter;
    if (fault.lengthSet && actual >= 0) {
        // For actual 1000: delta -100 announces 900 and cuts the body at 900 (or earlier with a
        // smaller drop). Delta +100 announces 1100, sends all 1000 bytes, then closes the
        // connection.
        long long announced = std::max(0LL, actual + fault.lengthDelta);
        res.headers.erase("Content-Length");
        res.set_header("Content-Length", std::to_string(announced));
        if (announced < actual)
            budget->limit = budget->limit < 0 ? announced : std::min(budget->limit, announced);
    }
    if (budget->closeAtEnd)
        res.set_header("Connection", "close");
    // HEAD responses send no body, so only the headers set above apply.
    if (req.method == "HEAD")
        return;

    // A plain body is turned into a content provider so that one wrapper handles both cases. The
    // shared string owned by the lambda keeps the bytes alive.
    if (!res.body.empty()) {
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        res.content_length_ = 0;
        res.is_chunked_content_provider_ = false;
        res.content_provider_ = [body](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset < body->size() && !sink.write(body->data() + offset, body->size() - offset))
                return false;
            sink.done();
            return true;
        };
    }
    // With no body, a provider that returns false makes httplib close the connection.
    if (!res.content_provider_) {
        // No body: only the closing of the connection is left to do.
        if (budget->closeAtEnd || budget->limit >= 0)
            res.content_provider_ = [](size_t, size_t, httplib::DataSink &) { return false; };
        return;
    }
    budget->expected = res.content_length_ > 0 ? static_cast<long long>(res.content_length_) : actual;

    auto inner = std::move(res.content_provider_);
    // Passes the inner provider's writes through `mine`, splitting them into Budget pieces,
    // counting them and throttling. Returning false makes httplib give up on the connection.
    res.content_provider_ = [inner, budget](size_t offset, size_t length, httplib::DataSink &sink) -> bool {
        if (budget->sent == 0)
            budget->start = std::chrono::steady_clock::now();
        bool done = false;
        bool cut = false;
        // The callbacks of `mine` capture locals by reference. They hold only while inner runs
        // within this call.
        httplib::DataSink mine;
        mine.is_writable = [&sink] { return sink.is_writable ? sink.is_writable() : true; };
        mine.done = [&done] { done = true; };
        mine.write = [&](const char *data, size_t n) -> bool {
            while (n > 0) {
                size_t piece = budget->Piece(n);
                // Reaching 0 means the limit was hit in the middle of a write.
                if (piece == 0) {
                    cut = true;
                    return false;
                }
                if (!sink.write(data, piece))
                    return false;
                budget->sent += static_cast<long long>(piece);
                data += piece;
                n -= piece;
                budget->Throttle();
            }
            // Hitting the limit exactly at the end of a write also cuts, so the remaining bytes
            // are never sent.
            if (budget->limit >= 0 && budget->sent >= budget->limit) {
                cut = true;
                return false;
            }
            return true;
        };
        bool ok = inner(offset, length, mine);
        if (!ok || cut)
            return false;
        // Done is signalled either by the inner provider or by reaching the expected length.
        bool finished = done || (budget->expected >= 0 && budget->sent >= budget->expected);
        // Instead of finishing normally, returns false so the connection closes right after the
        // last byte.
        if (finished && budget->closeAtEnd)
            return false;
        if (done && sink.done)
            sink.done();
        return true;
    };
}

void Control::Stopping() { stopping.store(true); }

void Control::HandleControl(const httplib::Request &req, httplib::Response &res)
{
    const std::string what = req.path.substr(std::string("/__control/").size());
    if (what == "fault" && req.method == "POST") {
        Fault f;
        f.path = req.get_param_value("path");
        if (f.path.empty()) {
            res.status = 400;
            res.set_content("path missing\n", "text/plain");
            return;
        }
        if (f.path.back() == '*') {
            f.prefix = true;
            f.path.pop_back();
        }
        f.method = req.get_param_value("method");
        // Defaults are count 1, status 0 (none), delay 0, drop -1 (no cut) and rate 0 (no limit).
        // A bare "length=" sets lengthSet with delta 0, which keeps the length but closes after
        // the body.
        f.count = ToLong(req.get_param_value("count"), 1);
        f.status = static_cast<int>(ToLong(req.get_param_value("status"), 0));
        f.delayMs = static_cast<int>(ToLong(req.get_param_value("delay"), 0));
        f.drop = ToLong(req.get_param_value("drop"), -1);
        f.lengthSet = req.has_param("length");
        f.lengthDelta = ToLong(req.get_param_value("length"), 0);
        f.rate = ToLong(req.get_param_value("rate"), 0);
        // Status 0 means no injected status; any other value must be a valid HTTP code.
        if (f.status != 0 && (f.status < 100 || f.status > 599)) {
            res.status = 400;
            res.set_content("bad status\n", "text/plain");
            return;
        }
        // The fault is appended, so faults added earlier still win when they also match.
        std::lock_guard<std::mutex> guard(lock);
        faults.push_back(f);
        res.status = 200;
        res.set_content("ok\n", "text/plain");
        return;
    }
    if (what == "reset" && req.method == "POST") {
        std::lock_guard<std::mutex> guard(lock);
        faults.clear();
        records.clear();
        res.status = 200;
        res.set_content("ok\n", "text/plain");
        return;
    }
    if (what == "requests" && req.method == "GET") {
        res.status = 200;
        res.set_content(RequestsJson(req.get_param_value("path")), "application/json");
        return;
    }
    res.status = 404;
    res.set_content("unknown control request\n", "text/plain");
}

// Filters by exact path; an empty path keeps all records. The per-method counts come from a sorted
// map, so methods appear in name order.
std::string Control::RequestsJson(const std::string &path)
{
    std::lock_guard<std::mutex> guard(lock);
    std::map<std::string, int> methods;
    std::string list;
    int count = 0;
    for (const Record &r : records) {
        if (!path.empty() && r.path != path)
            continue;
        ++count;
        ++methods[r.method];
        if (!list.empty())
            list += ",";
        list += "{\"listener\":" + JsonString(r.listener) + ",\"method\":" + JsonString(r.method) +
                ",\"path\":" + JsonString(r.path) + ",\"range\":" + JsonString(r.range) +
                ",\"ifModifiedSince\":" + JsonString(r.ifModifiedSince) +
                ",\"target\":" + JsonString(r.target) + "}";
    }
    std::string m;
    for (const auto &[name, n] : methods) {
        if (!m.empty())
            m += ",";
        m += JsonString(name) + ":" + std::to_string(n);
    }
    return "{\"count\":" + std::to_string(count) + ",\"methods\":{" + m + "},\"requests\":[" + list + "]}\n";
}

} // namespace devserver
