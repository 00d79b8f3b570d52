// cli_fuzz.cpp: the tool's own layer: its command line, settings files,
// the names of its crops and the writing of its outputs.
//
// Each input becomes one run of the tool in a scratch folder
// (command_input.h): a command, its flags, option values as text (the dpi,
// the working dpi, the jobs, the memory limit, the format, the page,
// settings as options), a settings file, and up to three input files whose
// names (folders and ".." parts included) and contents come from the
// input. The target checks what a user relies on: an exit status of 0, 1
// or 2, JSON lines that parse, no byte that a terminal acts on in what is
// printed for people, no temporary file left behind and no crop that is
// hidden.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "command.h"
#include "command_input.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    // C's stderr names /dev/null, as in the tool; the descriptor is the
    // terminal's.
    dprintf(STDERR_FILENO, "cli_fuzz: %s\n", what.c_str());
    std::abort();
}

const fuzzing::Scratch& scratch() {
    static const fuzzing::Scratch s(fs::temp_directory_path() / ("cli_fuzz-" + std::to_string(getpid())));
    return s;
}

const std::vector<std::string>& seeds() {
    static const std::vector<std::string> pages = fuzzing::seedPages(
        fs::temp_directory_path() / ("cli_fuzz-seed-" + std::to_string(getpid()) + ".tif"));
    return pages;
}

bool holdsControl(const std::string& text, bool progressBar) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The progress bar redraws its line on a terminal.
        if (progressBar && (c == '\r' || c == '\x1b')) continue;
        if ((byte < 0x20 && c != '\n') || byte == 0x7f) return true;
    }
    return false;
}

void checkOutputs(const fs::path& dir) {
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(dir, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
        const std::string name = it->path().filename().string();
        // The tool's temporaries are hidden; an input may be named *.part.
        if (name.front() == '.' && name.size() >= 5 && name.compare(name.size() - 5, 5, ".part") == 0)
            fail("a temporary file was left behind: " + it->path().string());
    }
}

void run(const uint8_t* data, size_t size) {
    const fuzzing::Scratch& s = scratch();
    const fuzzing::CommandInput input = fuzzing::decodeCommandInput(data, size, s, seeds());
    fuzzing::setUp(s, input);
    if (chdir(s.work.c_str()) != 0) fail("cannot enter the scratch folder");
    std::vector<std::string> args = {"pageanalyzer"};
    args.insert(args.end(), input.args.begin(), input.args.end());
    const std::string command = input.command;
    auto flagged = [&](const char* option) { return input.flagged(option); };
    const std::string output = input.output;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    std::streambuf* const realOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const realErr = std::cerr.rdbuf(err.rdbuf());
    const int status = pagetool::runCommandLine(static_cast<int>(args.size()), argv.data());
    std::cout.rdbuf(realOut);
    std::cerr.rdbuf(realErr);

    if (status < 0 || status > 2) fail("exit status " + std::to_string(status));
    const bool progressBar = isatty(STDERR_FILENO) == 1;
    if (holdsControl(err.str(), progressBar)) fail("stderr holds a control character: " + err.str());
    const bool json = command == "analyze" && flagged("--json") && !flagged("--help");
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        if (json) {
            const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
            if (record.is_discarded() || !record.is_object()) fail("not a JSON record: " + line);
        } else if (command != "settings" && holdsControl(line, false)) {
            fail("stdout holds a control character: " + line);
        }
    }
    checkOutputs(s.root);
    std::error_code ignored;
    if (command == "extract") {
        // The output folder may hold the inputs too.
        auto isInput = [&](const fs::path& path) {
            for (const fuzzing::CommandInput::File& file : input.files)
                if ((s.work / file.name).lexically_normal() == path.lexically_normal()) return true;
            return false;
        };
        for (auto it = fs::directory_iterator(s.work / output, ignored);
             !ignored && it != fs::directory_iterator(); it.increment(ignored))
            if (it->path().filename().string().front() == '.' && !isInput(it->path()))
                fail("a hidden crop: " + it->path().string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pageanalyzer::silenceImageLibraries();
    if (FILE* nowhere = std::fopen("/dev/null", "w")) stderr = nowhere;
    seeds();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(scratch().root, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The tool takes its inputs' names from the working folder; libFuzzer
    // takes the corpus and its artifacts from the one it started in.
    static const int started = open(".", O_RDONLY | O_DIRECTORY);
    run(data, size);
    if (started < 0 || fchdir(started) != 0) fail("cannot return to the starting folder");
    return 0;
}
