#pragma once

// The maker's web site, named in the export files' generated-by line. A
// reserved example address stands in until the project has a home page.
inline constexpr const char* MakerWebAddress = "https://quorvex.example.org";
inline constexpr const char* MakerDomainName = "quorvex.example.org";
