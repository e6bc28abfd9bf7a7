// SPDX-License-Identifier: GPL-2.0-or-later
// The update and download host: files below the content folder, with byte ranges
// and conditional requests.

#include "DevServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace devserver {

namespace {

// Formats a time as the HTTP date used for Last-Modified, always in UTC through gmtime_r;
// ParseHttpDate reads this first form back.
std::string HttpDate(time_t t)
{
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// The three date forms of HTTP; false for anything else.
bool ParseHttpDate(const std::string &text, time_t &out)
{
    // The forms are tried in order, and one counts only when strptime consumes the whole text, so
    // trailing characters fail every form. timegm reads the filled fields as UTC, which matches
    // the GMT suffix.
    static const char *const forms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                        "%a %b %e %H:%M:%S %Y"};
    for (const char *form : forms) {
        struct tm tm {};
        const char *end = strptime(text.c_str(), form, &tm);
        if (end && *end == '\0') {
            out = timegm(&tm);
            return true;
        }
    }
    return false;
}

// The file for a path below the content folder; false when the name leaves the
// folder, names no regular file or the folder is not set.
bool ResolveFile(const std::string &root, const std::string &rel, std::filesystem::path &out)
{
    namespace fs = std::filesystem;
    // Each slash-separated part is checked before the filesystem is touched. A leading, trailing
    // or doubled slash gives an empty part, and "." or ".." is rejected, so "/a", "a//b", "a/" and
    // "a/../b" all fail here.
    if (root.empty() || rel.empty() || rel.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        std::string part = rel.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    // canonical resolves symbolic links and fails when the path does not exist, so a missing file
    // also ends in false.
    std::error_code ec;
    fs::path base = fs::canonical(root, ec);
    if (ec)
        return false;
    fs::path file = fs::canonical(base / rel, ec);
    if (ec)
        return false;
    // The trailing slash keeps a sibling folder named like root + "2" from passing the prefix
    // test. A link whose name passed the part check but resolves outside the folder fails here.
    std::string b = base.string() + "/";
    if (file.string().rfind(b, 0) != 0 || !fs::is_regular_file(file, ec))
        return false;
    out = file;
    return true;
}

std::string ContentType(const std::filesystem::path &file)
{
    std::string ext = file.extension().string();
    if (ext == ".xml")
        return "text/xml";
    if (ext == ".html" || ext == ".htm")
        return "text/html";
    if (ext == ".txt")
        return "text/plain";
    if (ext == ".json")
        return "application/json";
    if (ext == ".zip")
        return "application/zip";
    return "application/octet-stream";
}

// Accepts 1 to 18 digits and nothing else, so std::stoll on the result cannot overflow. A sign, a
// space or an empty text gives false.
bool Digits(const std::string &s)
{
    return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

enum class RangeResult { None, Satisfiable, Unsatisfiable };

// One byte range of the "Range" header against a body of `size` bytes. Several
// ranges, other units and bad syntax are ignored (the whole body is sent).
RangeResult ParseRange(const std::string &header, long long size, long long &first, long long &last)
{
    const std::string unit = "bytes=";
    if (header.rfind(unit, 0) != 0)
        return RangeResult::None;
    std::string spec = header.substr(unit.size());
    if (spec.find(',') != std::string::npos)
        return RangeResult::None;
    size_t dash = spec.find('-');
    if (dash == std::string::npos)
        return RangeResult::None;
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    // The suffix form "bytes=-N" takes the last N bytes. With size 1000, "-300" gives 700..999 and
    // "-5000" is clamped to 0..999. "-0" or an empty body cannot be satisfied.
    if (a.empty()) {
        if (!Digits(b))
            return RangeResult::None;
        long long n = std::stoll(b);
        if (n == 0 || size == 0)
            return RangeResult::Unsatisfiable;
        first = std::max(0LL, size - n);
        last = size - 1;
        return RangeResult::Satisfiable;
    }
    // The start form, with size 1000: "500-" gives 500..999, "900-2000" is cut to 900..999,
    // "1000-" is unsatisfiable, and a reversed "5-2" is treated as no range.
    if (!Digits(a) || (!b.empty() && !Digits(b)))
        return RangeResult::None;
    first = std::stoll(a);
    if (!b.empty() && std::stoll(b) < first)
        return RangeResult::None;
    if (first >= size)
        return RangeResult::Unsatisfiable;
    last = b.empty() ? size - 1 : std::stoll(b);
    last = std::min(last, size - 1);
    return RangeResult::Satisfiable;
}

// Owns the descriptor and the read buffer. It is held in a shared_ptr, so the descriptor closes on
// each early return in ServeFile and otherwise stays open as long as the content provider that
// captured it.
struct OpenFile {
    int fd = -1;
    std::vector<char> buffer;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void ServeFile(DevServer &server, const httplib::Request &req, httplib::Response &res)
{
    std::filesystem::path file;
    // matches[1] is the text captured by (.+) in the route, relative to the content folder. Any
    // resolving failure answers 404, whether the name was rejected or names nothing.
    if (!ResolveFile(server.options.contentDir, req.matches[1].str(), file)) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    auto open = std::make_shared<OpenFile>();
    open->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (open->fd < 0 || ::fstat(open->fd, &st) != 0) {
        res.status = 403;
        res.set_content("cannot read\n", "text/plain");
        return;
    }
    const long long size = st.st_size;
    // These headers are set before the conditional check, so a 304 answer carries them as well.
    res.set_header("Last-Modified", HttpDate(st.st_mtime));
    res.set_header("Accept-Ranges", "bytes");

    time_t since = 0;
    // A date that does not parse is ignored and the body is sent. The comparison is in whole
    // seconds, so a file changed within the second given by the date counts as unmodified.
    if (req.has_header("If-Modified-Since") && ParseHttpDate(req.get_header_value("If-Modified-Since"), since) &&
        st.st_mtime <= since) {
        res.status = 304;
        return;
    }

    // A missing Range header reads as an empty text, which ParseRange answers with None.
    long long first = 0, last = size - 1;
    switch (ParseRange(req.get_header_value("Range"), size, first, last)) {
    case RangeResult::Unsatisfiable:
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    case RangeResult::Satisfiable:
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
        break;
    case RangeResult::None:
        res.status = 200;
        first = 0;
        last = size - 1;
        break;
    }
    const long long length = last - first + 1;
    if (length <= 0)
        return; // empty file: httplib announces length 0
    // httplib pulls the body through this provider in pieces. offset counts from the start of the
    // range, so for bytes 100..199 the first call reads at file offset 100.
    res.set_content_provider(
        static_cast<size_t>(length), ContentType(file),
        [open, first](size_t offset, size_t want, httplib::DataSink &sink) {
            if (open->buffer.empty())
                open->buffer.resize(256 * 1024);
            size_t n = std::min(want, open->buffer.size());
            ssize_t got;
            do {
                // Each call reads at most 256 KiB into a buffer allocated on first use, and pread
                // is retried when interrupted. End of file or an error returns false, which ends
                // the transfer.
                got = ::pread(open->fd, open->buffer.data(), n, static_cast<off_t>(first + offset));
            } while (got < 0 && errno == EINTR);
            if (got <= 0)
                return false;
            return sink.write(open->buffer.data(), static_cast<size_t>(got));
        });
}

void Install(DevServer &server)
{
    // The handler keeps a reference to the server, which must outlive both routes. Both prefixes
    // serve the same content folder.
    auto handler = [&server](const httplib::Request &req, httplib::Response &res) { ServeFile(server, req, res); };
    // GET routes answer HEAD as well.
    server.web.Get(R"(/download/(.+))", handler);
    server.web.Get(R"(/update/(.+))", handler);
}

} // namespace

QOR_DEVSERVER_MODULE(files, Install);

} // namespace devserver
