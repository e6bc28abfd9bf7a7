// SPDX-License-Identifier: GPL-2.0-or-later
// Replays a fuzzing corpus through a harness, as an ordinary test: every file
// of the folder given as the first argument (or in QOR_FUZZ_CORPUS) goes to
// LLVMFuzzerTestOneInput once. A harness that finds a fault aborts, and the
// name of the input is the last line printed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv)
{
    const char *folder = argc > 1 ? argv[1] : std::getenv("QOR_FUZZ_CORPUS");
    if (!folder || !std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "no corpus folder (argument or QOR_FUZZ_CORPUS)\n");
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "the corpus %s is empty\n", folder);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const auto &path : files) {
        std::printf("%s\n", path.filename().c_str());
        std::fflush(stdout);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
