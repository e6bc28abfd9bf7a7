// SPDX-License-Identifier: GPL-2.0-or-later
// Upload endpoint for the pages' file uploads, on the web listener under the
// prefix "/upload/":
//
//   POST /upload/...           multipart form data with the file in the field
//        "Filedata" (any path below the prefix, so pages may name their own
//        endpoints). The file is stored in the upload folder under its
//        (percent-decoded) name without folders; an existing name gets a
//        number in front. Answer: the address of the stored file, as text.
//   POST /upload/full/...      the service's refusal when the shop's picture space
//        is used up: status 200 and the text "上传失败：图片空间已满", nothing
//        stored (the upload is still listed in _received, with "-" as its stored name).
//   GET  /upload/files/NAME    a stored file.
//   GET  /upload/_received     one line per upload received: the file name
//        exactly as sent in the part header, a tab, the part's content type,
//        a tab, the size, a tab, and the stored name.
// Refused and broken uploads come from the core's faults (/__control/fault
// with path=/upload/*).

#include "DevServer.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct UploadState {
    std::mutex lock;
    fs::path folder;
    std::vector<std::string> received;
};

// The file's own name: percent-decoded, without folders or control characters.
std::string SafeName(const std::string &sent)
{
    std::string name = httplib::detail::decode_url(sent, false);
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    std::string out;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out += c;
    while (!out.empty() && out.front() == '.')
        out.erase(out.begin());
    if (out.empty())
        out = "upload.bin";
    return out;
}

std::string UrlPart(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void Register(devserver::DevServer &srv)
{
    auto state = std::make_shared<UploadState>();
    state->folder = srv.options.uploadDir.empty() ? fs::temp_directory_path() / "qor-devserver-uploads"
                                                  : fs::path(srv.options.uploadDir);

    srv.web.Get("/upload/_received", [state](const httplib::Request &, httplib::Response &res) {
        std::string out;
        {
            std::lock_guard g(state->lock);
            for (const std::string &line : state->received)
                out += line + "\n";
        }
        res.set_content(out, "text/plain; charset=utf-8");
    });

    srv.web.Get(R"(/upload/files/([^/]+))", [state](const httplib::Request &req, httplib::Response &res) {
        const std::string name = req.matches[1];
        if (name == "." || name == ".." || name.find('\\') != std::string::npos) {
            res.status = 404;
            return;
        }
        std::ifstream in(state->folder / name, std::ios::binary);
        if (!in) {
            res.status = 404;
            return;
        }
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        res.set_content(data, "application/octet-stream");
    });

    srv.web.Post(R"(/upload(/.*)?)", [state, &srv](const httplib::Request &req, httplib::Response &res) {
        if (!req.is_multipart_form_data() || !req.has_file("Filedata")) {
            res.status = 400;
            res.set_content("no Filedata\n", "text/plain");
            return;
        }
        const httplib::MultipartFormData file = req.get_file_value("Filedata");
        const std::string info = file.filename + "\t" + file.content_type + "\t" + std::to_string(file.content.size());
        std::lock_guard g(state->lock);
        if (req.path == "/upload/full" || req.path.rfind("/upload/full/", 0) == 0) {
            state->received.push_back(info + "\t-");
            res.set_content("上传失败：图片空间已满", "text/plain; charset=utf-8");
            return;
        }
        std::error_code ec;
        fs::create_directories(state->folder, ec);
        const std::string base = SafeName(file.filename);
        std::string stored = base;
        for (int n = 1; fs::exists(state->folder / stored); ++n)
            stored = std::to_string(n) + "-" + base;
        std::ofstream out(state->folder / stored, std::ios::binary);
        out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        out.close();
        if (!out) {
            state->received.push_back(info + "\t-");
            res.status = 500;
            res.set_content("cannot store\n", "text/plain");
            return;
        }
        state->received.push_back(info + "\t" + stored);
        srv.Note("upload stored as " + stored);
        res.set_content(srv.WebBase() + "/upload/files/" + UrlPart(stored), "text/plain; charset=utf-8");
    });
}

} // namespace

QOR_DEVSERVER_MODULE(upload, Register);
