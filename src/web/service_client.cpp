/*
 * Builds the service's request addresses from a base address and sends them through an HttpClient,
 * turning each HttpReply into a ServiceStatus or a ServiceResult. Text values reach the query
 * through UrlEncode or QueryText, and numbers through DecimalText. The installer address is built
 * from the base's scheme, host and port alone. Each fetch hands the reply body to a reader from
 * service_replies together with any transport error. The client keeps only the base address and a
 * reference to the HttpClient, which must outlive it.
 */
#include "web/service_client.h"

#include "base/single_byte_text.h"
#include "web/url_codec.h"

#include <QUrl>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tallybird {
namespace {

// The single extra header line that Upload passes to Post with the scan list.
constexpr std::string_view kFormHeader = "Content-Type: application/x-www-form-urlencoded";

// The scanner's version text goes into the "getlost.php" query as it is.
// It is made of a letter and digits ("H1"); a byte that cannot stand in a
// query as it is ('&', '#', a space, a control or non-ASCII byte) would
// break the address or add a parameter, so that byte alone is escaped.
std::string QueryText(std::string_view text) {
    std::string out;
    for (const std::uint8_t byte : ToSingleByte(text)) {
        // Letters, digits and the four marks '-', '.', '_', '~' pass; any other byte becomes a
        // percent escape, so "H 1" gives "H%201". Unlike UrlEncode, a space is never written as
        // '+'.
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~';
        if (plain) {
            out.push_back(static_cast<char>(byte));
        } else {
            AppendPercentEscape(out, byte);
        }
    }
    return out;
}

// Carries the transport error text alone, which is empty when the reply arrived.
ServiceStatus StatusOf(const HttpReply& reply) {
    return {reply.transportError};
}

// A transport error, or the service's refusal of `what` when it answered
// with a status other than 2xx.
// `endpoint` names the request for support: "upscan.php".
ServiceStatus AcceptedOrRefused(const HttpReply& reply, const std::string& endpoint) {
    if (reply.TransportFailed()) {
        return StatusOf(reply);
    }
    // Reached only with a reply that arrived but is not 2xx: a 404 from upscan.php gives
    // "upscan.php answered with HTTP status 404".
    if (!reply.Succeeded()) {
        return {endpoint + " answered with HTTP status " + std::to_string(reply.status), true};
    }
    return {};
}

} // namespace

// Whole values print without a fraction (3.0 gives "3"), and anything else prints in fixed
// notation (2.5 gives "2.5").
std::string DecimalText(double value) {
    char text[64];
    std::to_chars_result result{};
    // The 9.2e18 bound keeps the cast inside std::int64_t, whose largest value is about 9.22e18.
    // Infinity fails the bound and NaN fails the first test, so both go to the fixed branch.
    if (value == std::trunc(value) && std::fabs(value) < 9.2e18) {
        const auto whole = static_cast<std::int64_t>(value);
        result = std::to_chars(text, text + sizeof text, whole);
    } else {
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    }
    return std::string(text, result.ptr);
}

// "2.6" gives "setup2.6.run". The version is used as given, so callers pass one that is already
// checked.
std::string InstallerFileName(std::string_view version) {
    return "setup" + std::string(version) + ".run";
}

ServiceClient::ServiceClient(std::string baseUrl, HttpClient& http)
    : baseUrl_(std::move(baseUrl)), http_(http) {}

std::string ServiceClient::RegistrationAddress(const RegistrationRecord& record,
                                               double scannerSerial) const {
    // The endpoint name is appended straight to baseUrl_, so the base must end with "/" to name a
    // path under it. Text fields go through UrlEncode, and the country number and serial go
    // through DecimalText.
    return baseUrl_ + "scanreg.php?d=" + UrlEncode(record.ownerName) +
           "&a=" + UrlEncode(record.addressLine1) + "&b=" + UrlEncode(record.emailAddress) +
           "&y=" + UrlEncode(record.city) + "&w=" + UrlEncode(record.county) +
           "&c=" + DecimalText(record.countryNumber) + "&p=" + UrlEncode(record.postCode) +
           "&n=" + UrlEncode(record.phoneNumber) + "&s=" + DecimalText(scannerSerial);
}

std::string ServiceClient::UploadAddress() const {
    return baseUrl_ + "upscan.php";
}

std::string ServiceClient::LostListAddress(double lastUpdate, int country,
                                           std::string_view scannerVersion) const {
    // Only the scanner version goes through QueryText; the update value and country are printed by
    // DecimalText.
    return baseUrl_ + "getlost.php?d=" + DecimalText(lastUpdate) + "&c=" + DecimalText(country) +
           "&v=" + QueryText(scannerVersion);
}

std::string ServiceClient::ServiceTimeAddress() const {
    return baseUrl_ + "getscannertime.php";
}

std::string ServiceClient::OrganisationsAddress(int country) const {
    return baseUrl_ + "getorganisations.php?c=" + DecimalText(country);
}

std::string ServiceClient::SoftwareVersionAddress() const {
    return baseUrl_ + "softwareversion.php";
}

std::optional<std::string> ServiceClient::InstallerAddress(std::string_view version) const {
    const Bytes versionBytes(version.begin(), version.end());
    // Only digits and single dots pass PlainVersion, so the version cannot add a path segment, a
    // query or an escape to the address.
    const std::optional<std::string> plain = PlainVersion(versionBytes);
    if (!plain) {
        return std::nullopt;
    }
    const QUrl base(QString::fromStdString(baseUrl_), QUrl::StrictMode);
    // Strict parsing rejects a malformed base, and without a scheme and a host there is no
    // absolute address to build.
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) {
        return std::nullopt;
    }
    const QUrl host = base.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                    QUrl::RemoveFragment);
    return host.toString(QUrl::FullyEncoded).toStdString() + "/download/" +
           InstallerFileName(*plain);
}

ServiceStatus ServiceClient::Register(const RegistrationRecord& record, double scannerSerial) {
    // Registration is a GET with the whole record in the query.
    return AcceptedOrRefused(http_.Fetch(RegistrationAddress(record, scannerSerial)),
                             "scanreg.php");
}

ServiceStatus ServiceClient::Upload(std::string_view scanList) {
    // The upload text goes out in its single-byte form, with the form content type.
    const Bytes body = ToSingleByte(scanList);
    return AcceptedOrRefused(http_.Post(UploadAddress(), body, kFormHeader), "upscan.php");
}

ServiceResult<LostListReply> ServiceClient::FetchLostList(double lastUpdate, int country,
                                                          std::string_view scannerVersion) {
    const HttpReply reply = http_.Fetch(LostListAddress(lastUpdate, country, scannerVersion));
    // The reader always runs. An empty body from a failed or refused request reads as NoChange,
    // and the caller tells the two apart by the transport error.
    return {ReadLostList(reply.body), reply.transportError};
}

ServiceResult<double> ServiceClient::FetchServiceTime() {
    const HttpReply reply = http_.Fetch(ServiceTimeAddress());
    // ReplyNumber gives 0 for an empty body, so the transport error is what marks a failure.
    return {ReplyNumber(reply.body), reply.transportError};
}

ServiceResult<OrganisationTable> ServiceClient::FetchOrganisations(int country) {
    const HttpReply reply = http_.Fetch(OrganisationsAddress(country));
    return {BuildOrganisationTable(reply.body), reply.transportError};
}

ServiceResult<Bytes> ServiceClient::FetchSoftwareVersion() {
    HttpReply reply = http_.Fetch(SoftwareVersionAddress());
    // The body is moved out as raw bytes; unlike the other fetches, no reader is applied here.
    return {std::move(reply.body), reply.transportError};
}

ServiceStatus ServiceClient::DownloadInstaller(std::string_view version,
                                               const std::filesystem::path& file,
                                               const DownloadProgress& progress) {
    const std::optional<std::string> address = InstallerAddress(version);
    if (!address) {
        // Either PlainVersion rejected the text or the base address has no usable scheme and host;
        // in both cases no request is made.
        return {"no installer for version \"" + std::string(version) + "\""};
    }
    const HttpReply reply = http_.DownloadToFile(*address, file, progress);
    if (reply.TransportFailed()) {
        return StatusOf(reply);
    }
    // The reply arrived but is not 2xx. For example, a 404 gives "the installer could not be
    // downloaded (HTTP status 404)".
    if (!reply.Succeeded()) {
        return {"the installer could not be downloaded (HTTP status " +
                std::to_string(reply.status) + ")"};
    }
    return {};
}

} // namespace tallybird
