// SPDX-License-Identifier: GPL-2.0-or-later
// devserver's request handling: raw requests, as a client might send them on
// any of its listeners, go through the server's real request processing and
// every module. No crash, every answer is an HTTP/1.1 response, and uploads
// stay in the upload folder.
// Input: one byte that chooses the listener, then up to four requests
// separated by the byte 0x1E, handled in order by one server.

#include "FuzzSupport.h"

#include "devserver/DevServer.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A connection whose bytes come from memory.
class MemoryStream : public httplib::Stream {
public:
    explicit MemoryStream(std::string in) : FIn(std::move(in)) {}
    bool is_readable() const override { return FPos < FIn.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, FIn.size() - FPos);
        std::memcpy(ptr, FIn.data() + FPos, n);
        FPos += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        FOut.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 7093;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    const std::string &Out() const { return FOut; }

private:
    std::string FIn;
    size_t FPos = 0;
    std::string FOut;
};

// The server's processing of one connection (a protected member).
struct Processing : httplib::Server {
    static auto Member() { return &Processing::process_request; }
};

bool Waits(const std::string &request)
{
    // Faults that wait on purpose (delay, rate) are left out: waiting is their job.
    return request.find("__control") != std::string::npos &&
        (request.find("delay") != std::string::npos || request.find("rate") != std::string::npos ||
         request.find('%') != std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString uploads = fuzz::WorkDir() + QStringLiteral("/uploads");
    QDir(uploads).removeRecursively();
    QDir().mkpath(uploads);

    // One server for the run (setting up its routes takes long); each input
    // starts without the faults and the request record of the one before.
    static devserver::DevServer *server = [&uploads] {
        devserver::Options options;
        options.dataDir = QOR_DEVSERVER_SOURCE_DIR "/data";
        options.contentDir = QOR_DEVSERVER_SOURCE_DIR "/data";
        options.uploadDir = uploads.toStdString();
        options.quiet = true;
        return new devserver::DevServer(options);
    }();
    httplib::Server *listeners[] = {&server->backoffice, &server->account, &server->recharge, &server->web};
    httplib::Server &listener = *listeners[data[0] % 4];
    {
        MemoryStream reset("POST /__control/reset HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        bool closed = false;
        (listener.*Processing::Member())(reset, true, closed, [](httplib::Request &) {});
    }

    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t start = 0;
    for (int n = 0; n < 4 && start <= input.size(); ++n) {
        size_t end = input.find('\x1e', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string request = input.substr(start, end - start);
        start = end + 1;
        if (request.empty() || Waits(request))
            continue;
        MemoryStream stream(request);
        bool closed = false;
        (listener.*Processing::Member())(stream, true, closed, [](httplib::Request &) {});
        const std::string &out = stream.Out();
        FUZZ_CHECK(out.empty() || out.rfind("HTTP/1.1 ", 0) == 0,
                   QString::fromStdString(out.substr(0, 200)));
        if (out.size() >= 12) {
            const int status = std::atoi(out.substr(9, 3).c_str());
            FUZZ_CHECK(status >= 100 && status <= 599, QString::fromStdString(out.substr(0, 200)));
        }
    }

    // Uploads land in the upload folder and nowhere else.
    QDirIterator it(fuzz::WorkDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        FUZZ_CHECK(path == uploads || path.startsWith(uploads + QLatin1Char('/')),
                   QStringLiteral("written outside the upload folder: ") + path);
        FUZZ_CHECK(!QFileInfo(path).isSymLink(), path);
    }
    return 0;
}
