#pragma once
// The dashboard's page, its style and its script, built into the program (nothing is served
// from disk). Made from page/ by the build.
extern const char kDashboardHtml[];
extern const char kDashboardCss[];
extern const char kDashboardJs[];
