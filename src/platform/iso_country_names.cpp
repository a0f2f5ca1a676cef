#include "platform/iso_country_names.h"

#include "platform/atomic_file.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QString>

#include <libintl.h>

#include <algorithm>
#include <mutex>

namespace tallybird {
namespace {

Q_LOGGING_CATEGORY(lcFiles, "tallybird.files")

// iso-codes' translations of the names in iso_3166-1.json.
constexpr const char* kTextDomain = "iso_3166-1";
constexpr const char* kLocaleFolder = "/usr/share/locale";

// No country's name comes near this, in any language.
constexpr std::size_t kNameLimit = 200;

// A name goes into windows, terminal lines and tab-separated exports: one
// without control characters (a tab or a line break would split a line), of
// sensible length.
bool UsableName(const std::string& name) {
    return !name.empty() && name.size() <= kNameLimit && std::ranges::none_of(name, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// "250" -> 250; nothing unless exactly three digits and not 000.
std::optional<unsigned> NumericCode(const QString& text) {
    if (text.size() != 3) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c.unicode() - u'0');
    }
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

void BindTextDomainOnce() {
    static std::once_flag bound;
    std::call_once(bound, [] {
        bindtextdomain(kTextDomain, kLocaleFolder);
        // UTF-8 whatever the locale's character set, as every other text is.
        bind_textdomain_codeset(kTextDomain, "UTF-8");
    });
}

} // namespace

IsoCountryNames IsoCountryNames::Read(const std::filesystem::path& file) {
    IsoCountryNames names;
    const FileRead read = ReadFileUpTo(file, kIsoCountryFileLimit);
    if (!read.contents) {
        if (!read.tooLarge) {
            qCInfo(lcFiles).noquote() << "no country names:" << file.c_str() << "cannot be read";
        }
        return names;
    }
    const QByteArray json(reinterpret_cast<const char*>(read.contents->data()),
                          static_cast<qsizetype>(read.contents->size()));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonValue list = document.object().value(QStringLiteral("3166-1"));
    if (error.error != QJsonParseError::NoError || !list.isArray()) {
        qCWarning(lcFiles).noquote()
            << "no country names:" << file.c_str() << "is not an iso-codes country list";
        return names;
    }
    for (const QJsonValue entry : list.toArray()) {
        const QJsonObject country = entry.toObject();
        const auto code = NumericCode(country.value(QStringLiteral("numeric")).toString());
        if (!code) {
            continue;
        }
        std::string name = country.value(QStringLiteral("common_name")).toString().toStdString();
        if (!UsableName(name)) {
            name = country.value(QStringLiteral("name")).toString().toStdString();
        }
        if (UsableName(name)) {
            names.english_.emplace(*code, std::move(name)); // the first entry of a code holds
        }
    }
    if (names.english_.empty()) {
        qCWarning(lcFiles).noquote() << "no country names:" << file.c_str() << "names none";
    }
    return names;
}

std::optional<std::string> IsoCountryNames::EnglishName(unsigned numeric) const {
    const auto found = english_.find(numeric);
    if (found == english_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> IsoCountryNames::Name(unsigned numeric) const {
    auto name = EnglishName(numeric);
    if (!name) {
        return name;
    }
    BindTextDomainOnce();
    // gettext gives the English text back when the language has no
    // translation, and under the C locale.
    const char* translated = dgettext(kTextDomain, name->c_str());
    if (translated != nullptr && translated != name->c_str()) {
        std::string text(translated);
        if (UsableName(text)) {
            return text;
        }
    }
    return name;
}

const IsoCountryNames& SystemCountryNames() {
    // A function's static is made once, and other threads wait for it.
    static const IsoCountryNames names = IsoCountryNames::Read(kIsoCountryFile);
    return names;
}

} // namespace tallybird
