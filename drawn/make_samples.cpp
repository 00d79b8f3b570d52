// make_samples.cpp: writes the sample scans (samples.h) into a folder, and
// the truth about them into its .truth.json.
//
// Usage: make-samples DIR
#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "samples.h"

// Draws each sample, writes it to DIR and collects its truth under its file name, keeping the
// list's order. The first scan that fails ends the run with 1, so .truth.json is written only once
// all the scans are on disk. Wrong usage returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples DIR\n");
        return 2;
    }
    setMsgSeverity(L_SEVERITY_WARNING);
    const std::string dir = argv[1];
    nlohmann::ordered_json truth;
    std::string written;
    for (const drawn::Sample& sample : drawn::samples()) {
        const drawn::DrawnSample drawn = sample.draw();
        const std::string path = dir + "/" + sample.file;
        if (!drawn::writeSample(sample, drawn.page.get(), path)) {
            std::fprintf(stderr, "make-samples: %s: cannot write\n", path.c_str());
            return 1;
        }
        truth[sample.file] = drawn.truth;
        written += std::string(written.empty() ? "" : ", ") + sample.file;
    }
    const std::string truthPath = dir + "/.truth.json";
    std::ofstream out(truthPath);
    out << truth.dump(2) << '\n';
    // Flushing before the test pushes the buffered text out, so a failed open or a full disk shows
    // here, not unseen in the destructor.
    if (!out.flush()) {
        std::fprintf(stderr, "make-samples: %s: cannot write\n", truthPath.c_str());
        return 1;
    }
    std::printf("wrote %s and .truth.json to %s\n", written.c_str(), dir.c_str());
    return 0;
}
