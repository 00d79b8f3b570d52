// settings_json.h: the analyzer's settings as JSON and as options.
//
//   nlohmann::ordered_json j = settingsToJson(settings);
//   SettingsOverrides overrides;
//   if (!overrides.merge(parsedFile, error)) ...    // checks every field
//   overrides.applyTo(settings);
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

#include "Host.h"

namespace pagetool {

// One member of Settings: its name (the JSON key), the option that sets it
// and what it means.
struct SettingField {
    const char* name;
    std::variant<int32_t pageanalyzer::Settings::*, int16_t pageanalyzer::Settings::*,
                 uint8_t pageanalyzer::Settings::*, double pageanalyzer::Settings::*>
        member;
    const char* help;
};

// Every setting, in the order of the Settings record.
const std::vector<SettingField>& settingFields();

// "minTextPercentMixed" -> "--min-text-percent-mixed".
std::string optionName(const char* memberName);

nlohmann::ordered_json settingsToJson(const pageanalyzer::Settings& settings);

// Settings given explicitly (by a file or an option), laid over the profile
// of each page's dpi.
class SettingsOverrides {
public:
    // Takes the fields of a JSON object. Fails, naming the field, on an
    // unknown field or a value of the wrong type or out of range.
    bool merge(const nlohmann::json& object, std::string& error);
    // One field from an option's text, e.g. ("noiseSize", "4").
    bool mergeText(const std::string& name, const std::string& text, std::string& error);
    void applyTo(pageanalyzer::Settings& settings) const;
    bool empty() const { return values_.empty(); }

private:
    nlohmann::json values_ = nlohmann::json::object();
};

// Reads a settings file (a JSON object, every field optional) into
// `overrides`; `error` starts with what went wrong, not with the path.
bool readSettingsFile(const std::string& path, SettingsOverrides& overrides, std::string& error);

}  // namespace pagetool
