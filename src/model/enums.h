// The string enumerations of a scan. Fields hold these texts exactly (case-sensitive).
#pragma once

namespace corvane::model {

namespace status {
inline constexpr char kPass[] = "pass";
inline constexpr char kFail[] = "fail";
inline constexpr char kWarn[] = "warn";
inline constexpr char kSkip[] = "skip";
inline constexpr char kError[] = "error";
}  // namespace status

// Result severities; findings use their own scale below.
namespace severity {
inline constexpr char kCritical[] = "critical";
inline constexpr char kHigh[] = "high";
inline constexpr char kInfo[] = "info";
}  // namespace severity

namespace finding_severity {
inline constexpr char kCritical[] = "critical";
inline constexpr char kError[] = "error";
inline constexpr char kWarning[] = "warning";
inline constexpr char kInfo[] = "info";
}  // namespace finding_severity

namespace certainty {
inline constexpr char kVerified[] = "VERIFIED";
inline constexpr char kInferred[] = "INFERRED";
inline constexpr char kNotObservable[] = "NOT_OBSERVABLE";
inline constexpr char kUnconfirmed[] = "UNCONFIRMED";  // discovered devices only
}  // namespace certainty

namespace mode {
inline constexpr char kStandard[] = "standard";
inline constexpr char kAdvanced[] = "advanced";
}  // namespace mode

namespace verification {
inline constexpr char kLocal[] = "local";
inline constexpr char kVPS[] = "vps";
}  // namespace verification

namespace device_type {
inline constexpr char kVoIPPhone[] = "voip_phone";
inline constexpr char kSwitch[] = "switch";
inline constexpr char kServer[] = "server";
inline constexpr char kGateway[] = "gateway";
inline constexpr char kAccessPoint[] = "access_point";
inline constexpr char kCamera[] = "camera";
inline constexpr char kUnknown[] = "unknown";
}  // namespace device_type

namespace upload_status {
inline constexpr char kQueued[] = "queued";
inline constexpr char kUploaded[] = "uploaded";
inline constexpr char kFailed[] = "failed";
}  // namespace upload_status

namespace pack_kind {
inline constexpr char kDiagnosticSignature[] = "diagnostic_signature_pack";
inline constexpr char kSecurityAdvisory[] = "security_advisory_pack";
inline constexpr char kNativeCheck[] = "native_check_pack";
}  // namespace pack_kind

}  // namespace corvane::model
