// tool_run.h: running the built tool from a test, as a user runs it, and
// reading what it printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace toolrun {

namespace fs = std::filesystem;

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

struct ToolRun {
    int status = -1;
    std::string out, err;

    std::vector<std::string> outLines() const { return lines(out); }
    std::vector<std::string> errLines() const { return lines(err); }
};

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A scratch folder of this test process, removed at exit.
inline const fs::path& scratch() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("pageanalyzer-inputs-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("pageanalyzer-inputs-" + std::to_string(getpid())),
                           ignored);
        });
        return d;
    }();
    return dir;
}

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs `command` (a command line for sh that reads what it is given) and
// returns what it printed and its status.
inline ToolRun shell(const std::string& command) {
    static int counter = 0;
    const fs::path out = scratch() / ("out" + std::to_string(counter) + ".txt");
    const fs::path err = scratch() / ("err" + std::to_string(counter++) + ".txt");
    const std::string line = command + " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int raw = std::system(line.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = readAll(out);
    run.err = readAll(err);
    return run;
}

// Runs the tool with `args` (in `directory` when one is given) and returns
// what it printed and its status.
inline ToolRun tool(const std::vector<std::string>& args, const fs::path& directory = {},
                    const fs::path& input = "/dev/null") {
    std::string command = directory.empty() ? std::string() : "cd " + quoted(directory.string()) + " && ";
    command += quoted(PAGEANALYZER_TOOL);
    for (const std::string& a : args)
        command += " " + quoted(a);
    return shell(command + " <" + quoted(input.string()));
}

}  // namespace toolrun
