#pragma once
// The addresses the About and first-start windows link to.

namespace vantor {

// The maker's service mailbox; the subject keeps its "%20" as written.
inline constexpr const char* kServiceMailUrl = "mailto:service@brekka.example?subject=[Vantor]%20Servicerequest";
// The product's web page.
inline constexpr const char* kProductPageUrl = "https://brekka.example/vantor";
inline constexpr const char* kProductPageText = "brekka.example/vantor";
// The maker's web site.
inline constexpr const char* kMakerSiteUrl = "https://brekka.example";
inline constexpr const char* kMakerSiteText = "brekka.example";

} // namespace vantor
