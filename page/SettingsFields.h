// SettingsFields.h: the analyzer's settings by name, as JSON text and as
// options, for every front end that lets its user change them.
//
//   std::string json = settingsToJson(settings, 2);
//   SettingsOverrides overrides;
//   if (!overrides.mergeJson(text, error)) ...     // checks every field
//   overrides.applyTo(settings);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Host.h"

namespace pageanalyzer {

// One member of Settings: its name (the JSON key, and the option's after
// optionName) and what it means.
struct SettingField {
    const char* name;
    std::variant<int32_t Settings::*, int16_t Settings::*, uint8_t Settings::*, double Settings::*> member;
    const char* help;
};

// Every setting, in the order of the Settings record.
const std::vector<SettingField>& settingFields();

// "minTextPercentMixed" -> "--min-text-percent-mixed".
std::string optionName(const char* memberName);

// The settings as a JSON object in the record's order; `indent` as
// nlohmann's dump takes it (-1: one line).
std::string settingsToJson(const Settings& settings, int indent = -1);

// Settings given explicitly (by a file, an option or a caller's mapping),
// laid over the profile of each page's dpi.
class SettingsOverrides {
public:
    // Takes the fields of a JSON object given as text. Fails, naming the
    // field, on an unknown field or a value of the wrong type or out of
    // range; "not valid JSON" when the text is none.
    bool mergeJson(const std::string& text, std::string& error);
    // One field from an option's text, e.g. ("noiseSize", "4").
    bool mergeText(const std::string& name, const std::string& text, std::string& error);
    void applyTo(Settings& settings) const;
    bool empty() const { return values_.empty(); }

private:
    std::map<std::string, std::variant<int64_t, double>> values_;
};

}  // namespace pageanalyzer
