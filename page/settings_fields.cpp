// settings_fields.cpp: the settings as JSON, from files and from options.
//   settingFields      the table of every member, its key and its meaning
//   settingsToJson     the effective settings, in the record's order
//   SettingsOverrides  checked values that replace the profile's
//
// Each value is checked against its member's type before it is kept: an
// integer member takes only whole numbers within its type's range, a double
// member any finite number. The first bad field ends the merge, named.
#include "SettingsFields.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>

namespace pageanalyzer {

const std::vector<SettingField>& settingFields() {
    static const std::vector<SettingField> fields = {
        {"photoSharePercent", &Settings::photoSharePercent,
         "percentage of classified pixels that photo pixels must exceed for a photo page"},
        {"edgeThreshold", &Settings::edgeThreshold, "limit of the edge test on summed Laplacian responses"},
        {"sparseDensity", &Settings::sparseDensity, "density below which a large component is a frame"},
        {"correlationThreshold", &Settings::correlationThreshold, "limit of the channel-correlation test"},
        {"monoPhotoDensity", &Settings::monoPhotoDensity,
         "density a large component without colour must exceed to be a photo"},
        {"threshold", &Settings::threshold, "page gray threshold (gray level)"},
        {"colorThreshold", &Settings::colorThreshold, "colourfulness limit as a fraction of 255"},
        {"topMargin", &Settings::topMargin, "depth of the top margin in rows"},
        {"topMarginThreshold", &Settings::topMarginThreshold, "cap on the gray threshold in the top margin"},
        {"bottomMargin", &Settings::bottomMargin, "depth of the bottom margin in rows"},
        {"bottomMarginThreshold", &Settings::bottomMarginThreshold,
         "cap on the gray threshold in the bottom margin"},
        {"leftMargin", &Settings::leftMargin, "depth of the left margin in columns"},
        {"leftMarginThreshold", &Settings::leftMarginThreshold,
         "cap on the gray threshold in the left margin"},
        {"rightMargin", &Settings::rightMargin, "depth of the right margin in columns"},
        {"rightMarginThreshold", &Settings::rightMarginThreshold,
         "cap on the gray threshold in the right margin"},
        {"noiseSize", &Settings::noiseSize, "side length that separates noise from text (pixels)"},
        {"minBlockWidth", &Settings::minBlockWidth, "width from which a component is large (pixels)"},
        {"minBlockHeight", &Settings::minBlockHeight, "height from which a component is large (pixels)"},
        {"minTextPercentMixed", &Settings::minTextPercentMixed,
         "text share in percent below which a mixed page without photos is graphic"},
        {"minTextPercentText", &Settings::minTextPercentText,
         "text share in percent below which a text page is graphic"},
    };
    return fields;
}

std::string optionName(const char* memberName) {
    std::string option = "--";
    for (const char* c = memberName; *c != '\0'; ++c) {
        if (std::isupper(static_cast<unsigned char>(*c))) {
            option += '-';
            option += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        } else {
            option += *c;
        }
    }
    return option;
}

std::string settingsToJson(const Settings& settings, int indent) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const SettingField& field : settingFields()) {
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(settings.*member)>;
                // uint8_t would otherwise be written as a character by some
                // serialisers; keep every integer a number.
                if constexpr (std::is_integral_v<Value>)
                    json[field.name] = static_cast<int64_t>(settings.*member);
                else
                    json[field.name] = settings.*member;
            },
            field.member);
    }
    return json.dump(indent);
}

namespace {

const SettingField* findField(const std::string& name) {
    for (const SettingField& field : settingFields())
        if (name == field.name) return &field;
    return nullptr;
}

// A value as a message quotes it. An option's text need not be UTF-8, and
// nlohmann's dump throws on a string that is not.
std::string shown(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Checks `value` against the member's type; on success stores it, converted,
// in `checked`.
bool checkValue(const SettingField& field, const nlohmann::json& value,
                std::variant<int64_t, double>& checked, std::string& error) {
    return std::visit(
        [&](auto member) {
            using Value = std::remove_cvref_t<decltype(std::declval<Settings&>().*member)>;
            const std::string prefix = std::string(field.name) + ": ";
            if constexpr (std::is_integral_v<Value>) {
                // The page threshold is a gray level, though its member is
                // wider; the other integers take their type's whole range.
                const bool grayLevel = std::string_view(field.name) == "threshold";
                const int64_t lo = grayLevel ? 0 : std::numeric_limits<Value>::min();
                const int64_t hi = grayLevel ? 255 : std::numeric_limits<Value>::max();
                const std::string expected =
                    "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
                double number = 0.0;
                if (value.is_number_integer() || value.is_number_unsigned()) {
                    number = value.is_number_unsigned() ? static_cast<double>(value.get<uint64_t>())
                                                        : static_cast<double>(value.get<int64_t>());
                } else if (value.is_number_float() &&
                           std::trunc(value.get<double>()) == value.get<double>()) {
                    number = value.get<double>();  // 12.0 is a whole number
                } else {
                    error = prefix + expected + ", got " + shown(value);
                    return false;
                }
                if (number < static_cast<double>(lo) || number > static_cast<double>(hi)) {
                    error = prefix + expected + ", got " + shown(value);
                    return false;
                }
                checked = static_cast<int64_t>(number);
            } else {
                if (!value.is_number() || !std::isfinite(value.get<double>())) {
                    error = prefix + "expected a number, got " + shown(value);
                    return false;
                }
                checked = value.get<double>();
            }
            return true;
        },
        field.member);
}

// Takes the fields of a JSON object into `values`.
bool mergeObject(const nlohmann::json& object, std::map<std::string, std::variant<int64_t, double>>& values,
                 std::string& error) {
    if (!object.is_object()) {
        error = "expected a JSON object of settings, got " + std::string(object.type_name());
        return false;
    }
    for (const auto& [name, value] : object.items()) {
        const SettingField* field = findField(name);
        if (field == nullptr) {
            error = "unknown setting \"" + name + "\"";
            return false;
        }
        std::variant<int64_t, double> checked;
        if (!checkValue(*field, value, checked, error)) return false;
        values[name] = checked;
    }
    return true;
}

}  // namespace

bool SettingsOverrides::mergeJson(const std::string& text, std::string& error) {
    // nlohmann's parser takes a NUL byte for the end of the input and would
    // accept whatever follows it unread.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        error = "not valid JSON (a NUL byte at offset " + std::to_string(nul) + ")";
        return false;
    }
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        error = "not valid JSON";
        return false;
    }
    return mergeObject(json, values_, error);
}

bool SettingsOverrides::mergeText(const std::string& name, const std::string& text, std::string& error) {
    const SettingField* field = findField(name);
    if (field == nullptr) {
        error = "unknown setting \"" + name + "\"";
        return false;
    }
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) value = text;  // reported below as not a number
    std::variant<int64_t, double> checked;
    if (!checkValue(*field, value, checked, error)) {
        error = optionName(field->name) + ": " + error.substr(error.find(": ") + 2);
        return false;
    }
    values_[name] = checked;
    return true;
}

void SettingsOverrides::applyTo(Settings& settings) const {
    // Not a structured binding: clang 14, which builds the fuzz targets,
    // cannot capture one in a lambda.
    for (const auto& entry : values_) {
        const SettingField* field = findField(entry.first);
        const auto& value = entry.second;
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(settings.*member)>;
                if constexpr (std::is_integral_v<Value>)
                    settings.*member = static_cast<Value>(std::get<int64_t>(value));
                else
                    settings.*member = std::get<double>(value);
            },
            field->member);
    }
}

}  // namespace pageanalyzer
