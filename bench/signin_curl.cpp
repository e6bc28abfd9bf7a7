// SPDX-License-Identifier: GPL-2.0-or-later
// The baseline of bench_signin: a plain libcurl program that makes a list of
// requests back to back on one easy handle (its connections are reused), with
// nothing else around them.
//   signin-curl FILE
// FILE: one request a line, "METHOD<TAB>URL[<TAB>FORM BODY]". Prints the time the
// requests took ("elapsed_us N"); exit code 1 when one of them failed.

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Request {
    std::string method, url, body;
};

size_t Swallow(char *, size_t size, size_t count, void *userdata)
{
    *static_cast<size_t *>(userdata) += size * count;
    return size * count;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: signin-curl FILE\n");
        return 2;
    }
    std::vector<Request> requests;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        const size_t tab1 = line.find('\t');
        if (tab1 == std::string::npos)
            continue;
        const size_t tab2 = line.find('\t', tab1 + 1);
        Request r;
        r.method = line.substr(0, tab1);
        r.url = line.substr(tab1 + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab1 - 1);
        if (tab2 != std::string::npos)
            r.body = line.substr(tab2 + 1);
        requests.push_back(r);
    }
    if (requests.empty()) {
        std::fprintf(stderr, "signin-curl: no requests in %s\n", argv[1]);
        return 2;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    const auto start = std::chrono::steady_clock::now();
    CURL *c = curl_easy_init();
    int failed = 0;
    size_t received = 0;
    for (const Request &r : requests) {
        curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Swallow);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
        if (r.method == "POST") {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.c_str());
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        const CURLcode code = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status >= 400) {
            std::fprintf(stderr, "signin-curl: %s %s: %s, status %ld\n", r.method.c_str(), r.url.c_str(),
                         curl_easy_strerror(code), status);
            ++failed;
        }
    }
    curl_easy_cleanup(c);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::printf("elapsed_us %lld\nrequests %zu\n", static_cast<long long>(us.count()), requests.size());
    curl_global_cleanup();
    return failed ? 1 : 0;
}
