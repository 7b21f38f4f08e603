/*
 * Turns one JSON object into a FeaturedApp, and checks text that is to be used as a web address.
 * Only the slug and the Chinese name are required; other fields fall back to a default or, for
 * English texts, to their Chinese counterpart. A wrong type in an optional field therefore never
 * rejects the entry.
 */
#include "Features/Settings/FeaturedApp.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <QLocale>

namespace kestro {

namespace {

// A missing key and a value of another type both give the fallback, while an empty string is
// returned as it is.
std::string stringOr(const nlohmann::json &object, const char *key, const std::string &fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// English fields take the Chinese text when theirs is missing, not a string or empty.
std::string englishOr(const nlohmann::json &object, const char *key, const std::string &chinese) {
    auto text = stringOr(object, key, {});
    return text.empty() ? chinese : text;
}

// Accepts one optional sign followed by digits alone: "+12" gives 12 and "-7" gives -7. Empty
// text, a lone sign, "1.5", " 5" and values beyond 64 bits give nothing.
std::optional<std::int64_t> wholeDecimal(const std::string &text) {
    std::string_view digits(text);
    const bool negative = !digits.empty() && digits.front() == '-';
    // The plus sign is dropped for good because from_chars doesn't accept one; a minus is put back
    // below.
    if (!digits.empty() && (digits.front() == '+' || negative)) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Parsed with its sign so that the most negative value still fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t starsOf(const nlohmann::json &object) {
    constexpr std::int64_t fallback = 5;
    const auto found = object.find("stars");
    if (found == object.end()) {
        return fallback;
    }
    if (found->is_number_integer()) {
        // Large unsigned values would turn negative in the signed result, so they take the
        // fallback.
        if (found->is_number_unsigned() &&
            found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fallback;
        }
        return found->get<std::int64_t>();
    }
    if (found->is_number_float()) {
        // Truncation goes towards zero and leaves NaN and infinities as they are; the finite test
        // catches those before the cast.
        const double whole = std::trunc(found->get<double>());
        // 2^63 itself is out of range, so the upper test is strict.
        if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
            return fallback;
        }
        return static_cast<std::int64_t>(whole);
    }
    if (found->is_string()) {
        return wholeDecimal(found->get<std::string>()).value_or(fallback);
    }
    return fallback;
}

} // namespace

std::optional<FeaturedApp> FeaturedApp::fromJson(const nlohmann::json &element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto slug = element.find("slug");
    const auto nameZh = element.find("name_zh");
    // Only presence and type are tested, so empty strings pass.
    if (slug == element.end() || !slug->is_string() || nameZh == element.end() || !nameZh->is_string()) {
        return std::nullopt;
    }
    FeaturedApp app;
    app.slug = slug->get<std::string>();
    app.nameZh = nameZh->get<std::string>();
    // The Chinese text must be read before its English partner, which may copy it; the same holds
    // for the pairs below.
    app.nameEn = englishOr(element, "name_en", app.nameZh);
    app.introZh = stringOr(element, "intro_zh", {});
    app.introEn = englishOr(element, "intro_en", app.introZh);
    app.icon = stringOr(element, "icon", {});
    app.homepageZh = stringOr(element, "homepage_zh", {});
    app.homepageEn = englishOr(element, "homepage_en", app.homepageZh);
    app.stars = starsOf(element);
    app.bundleId = stringOr(element, "bundle_id", {});
    app.downloadURLString = stringOr(element, "download_url", {});
    app.badgeZh = stringOr(element, "badge_zh", {});
    app.badgeEn = englishOr(element, "badge_en", app.badgeZh);
    return app;
}

bool FeaturedApp::prefersChinese(const std::string &firstLocalization) {
    // A search from position 0 can match only at the start, so "zh" and "zh-Hans" count as
    // Chinese. Case matters.
    return firstLocalization.rfind("zh", 0) == 0;
}

bool FeaturedApp::prefersChinese() {
    // The program ships English tables only, so its preferred localisation is English whatever the user prefers.
    return prefersChinese(std::string("en"));
}

// Accepts only absolute http and https addresses. Text without a scheme, a mailto address or text
// that fails strict parsing gives nothing.
std::optional<QUrl> FeaturedApp::webURL(const std::string &text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    const auto scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return std::nullopt;
    }
    return url;
}

} // namespace kestro
