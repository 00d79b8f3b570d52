// command_input.h: the cli fuzz target's input layout, one run of the tool
// in a scratch folder.
//
//   u8  command               modulo 5: analyze, extract, overlay, settings, review
//   u16 flags                 bit i gives option i of flagOptions below
//   u8  counts                low 2 bits: settings given as options; next
//                             2 bits: input files (plus 1; none for
//                             settings unless the --page flag is set)
//   then NUL-ended texts      the value of each option whose flag is set,
//                             in the order of valueOptions; each setting
//                             option as its name's index (first byte) and
//                             value; the settings file; the output's name;
//                             each input file's name, then its kind: a
//                             seed page (first byte below three times the
//                             seeds), else the bytes after that byte; for
//                             the last file the kind is one byte and the
//                             bytes are the rest of the input
//
// Names stay within the scratch folder: the run happens five folders deep
// in it, and a name that would climb out of it is replaced.
#pragma once

#include <leptonica/allheaders.h>

#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SettingsFields.h"
#include "byte_reader.h"

namespace fuzzing {

inline const char* const commandNames[] = {"analyze", "extract", "overlay", "settings", "review"};
inline const char* const flagOptions[] = {
    "--json", "--pages",        "--overwrite", "--raw",  "--timings",  "--dpi",  "--working-dpi",
    "-j",     "--memory-limit", "--format",    "--page", "--settings", "--help", "-o"};
// The flags above that take a value from the input, in this order;
// --settings and -o take the names the input gives them.
inline const char* const valueOptions[] = {"--dpi",          "--working-dpi", "-j",
                                           "--memory-limit", "--format",      "--page"};

// Where a run happens: `work`, five folders below `root`.
struct Scratch {
    std::filesystem::path root, work;
    explicit Scratch(const std::filesystem::path& at) : root(at), work(at / "a" / "b" / "c" / "d" / "work") {}
};

// The seed pages a file may be: a page with a dark print on it (PNG), a
// blank page (JPEG) and both as two pages of one TIFF; the tool finds a
// photo to cut out, a page with nothing, and numbers pages.
inline std::vector<std::string> seedPages(const std::filesystem::path& scratchFile) {
    std::vector<std::string> seeds;
    PIX* page = pixCreate(160, 120, 32);
    pixSetAllArbitrary(page, 0xf0f0f000);
    BOX* box = boxCreate(40, 30, 70, 50);
    pixSetInRectArbitrary(page, box, 0x80402000);
    boxDestroy(&box);
    pixSetResolution(page, 50, 50);
    PIX* blank = pixCreate(90, 120, 8);
    pixSetAll(blank);
    for (const int format : {IFF_PNG, IFF_JFIF_JPEG}) {
        l_uint8* data = nullptr;
        size_t size = 0;
        if (pixWriteMem(&data, &size, format == IFF_PNG ? page : blank, format) == 0)
            seeds.emplace_back(reinterpret_cast<char*>(data), size);
        lept_free(data);
    }
    pixWriteTiff(scratchFile.c_str(), page, IFF_TIFF_LZW, "w");
    pixWriteTiff(scratchFile.c_str(), blank, IFF_TIFF_ZIP, "a");
    {
        std::ifstream in(scratchFile, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(scratchFile);
    pixDestroy(&page);
    pixDestroy(&blank);
    return seeds;
}

struct CommandInput {
    std::vector<std::string> args;  // after the program's name
    struct File {
        std::string name, bytes;
    };
    std::vector<File> files;  // to write, relative to the work folder
    std::string command, output;
    bool flagged(const char* option) const {
        for (size_t i = 0; i < std::size(flagOptions); ++i)
            if (std::string(flagOptions[i]) == option) return (flags >> i & 1) != 0;
        return false;
    }
    uint16_t flags = 0;
};

// The next text up to a NUL (or the input's end).
inline std::string takeText(ByteReader& in) {
    std::string text;
    while (in.restSize() > 0) {
        const char c = static_cast<char>(in.take<uint8_t>());
        if (c == '\0') break;
        text += c;
    }
    return text;
}

// `name` when it names something within the scratch folder, else "".
inline std::string keptInside(const Scratch& scratch, const std::string& name) {
    if (name.empty()) return {};
    const std::filesystem::path path(name);
    if (path.is_absolute()) return {};
    const std::string resolved = (scratch.work / path).lexically_normal().string();
    return resolved.rfind(scratch.root.string() + "/", 0) == 0 ? name : std::string();
}

inline CommandInput decodeCommandInput(const uint8_t* data, size_t size, const Scratch& scratch,
                                       const std::vector<std::string>& seeds) {
    ByteReader in(data, size);
    CommandInput c;
    c.command = commandNames[in.take<uint8_t>() % 5];
    c.flags = in.take<uint16_t>();
    const uint8_t counts = in.take<uint8_t>();
    c.args.push_back(c.command);
    for (const char* option : {"--json", "--pages", "--overwrite", "--raw", "--timings", "--help"})
        if (c.flagged(option)) c.args.push_back(option);
    for (const char* option : valueOptions) {
        if (!c.flagged(option)) continue;
        c.args.push_back(option);
        c.args.push_back(takeText(in));
    }
    const auto& fields = pageanalyzer::settingFields();
    for (int i = 0; i < (counts & 3); ++i) {
        const std::string text = takeText(in);
        const size_t field = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % fields.size();
        c.args.push_back(pageanalyzer::optionName(fields[field].name));
        c.args.push_back(text.empty() ? std::string() : text.substr(1));
    }
    const std::string settings = takeText(in);
    if (c.flagged("--settings")) {
        c.files.push_back({"settings.json", settings});
        c.args.push_back("--settings");
        c.args.push_back("settings.json");
    }
    c.output = keptInside(scratch, takeText(in));
    if (c.output.empty()) c.output = "out";
    // -o where the command takes none is a usage error to fuzz too.
    if ((c.command != "analyze" && c.command != "settings") || c.flagged("-o")) {
        c.args.push_back("-o");
        c.args.push_back(c.output);
    }
    const int files = c.command == "settings" && !c.flagged("--page") ? 0 : 1 + ((counts >> 2) & 3);
    for (int i = 0; i < files; ++i) {
        std::string name = keptInside(scratch, takeText(in));
        if (name.empty() || name == c.output) name = "in" + std::to_string(i) + ".png";
        const bool last = i + 1 == files;
        const std::string kind = last ? std::string(1, static_cast<char>(in.take<uint8_t>())) : takeText(in);
        const size_t seed = kind.empty() ? 0 : static_cast<unsigned char>(kind[0]);
        std::string bytes;
        if (seed < 3 * seeds.size())
            bytes = seeds[seed % seeds.size()];
        else if (last)
            bytes.assign(reinterpret_cast<const char*>(in.rest()), in.restSize());
        else
            bytes = kind.substr(1);
        c.files.push_back({name, bytes});
        c.args.push_back(name);
    }
    return c;
}

// Empties the scratch folder and writes the input's files into it.
inline void setUp(const Scratch& scratch, const CommandInput& input) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch.root, ignored);
    std::filesystem::create_directories(scratch.work, ignored);
    for (const CommandInput::File& file : input.files) {
        const std::filesystem::path path = scratch.work / file.name;
        std::filesystem::create_directories(path.parent_path(), ignored);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.bytes;
    }
}

}  // namespace fuzzing
