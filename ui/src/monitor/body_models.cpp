/*
 * Turns the hub's record of body tracking models into the texts and bars the UI shows: what is
 * still missing and where it comes from, why a download failed, and how far one has got. The
 * functions work from the record passed in and keep nothing between calls. Sizes are shown in
 * units of 1,000,000 bytes.
 */
#include "brivane/ui/monitor/body_models.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brivane::ui::body_models {

std::string mb(std::uint64_t bytes) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

AskTexts ask_texts(const records::BodyTrackingModels& models) {
  const auto missing = models.missing();
  std::uint64_t bytes = 0;
  for (const records::ModelFile& f : missing) bytes += f.size;
  // The total is rounded to a whole number while each file's line keeps one decimal: 12,600,000
  // bytes read "about 13 MB" here and "12.6 MB" there.
  const long long whole = std::llround(static_cast<double>(bytes) / 1e6);
  AskTexts out;
  // One missing file without a host is enough to switch all the texts to the wording for files
  // placed by hand.
  out.downloadable = std::ranges::none_of(missing, [](const records::ModelFile& f) { return f.host.empty(); });
  const bool one = missing.size() == 1;
  const std::string about = " (about " + std::to_string(whole) + " MB)";
  if (out.downloadable) {
    out.intro = std::string(one ? "Body tracking needs this model" : "Body tracking needs these models") +
                ", downloaded once" + about + ":";
  } else {
    out.intro = std::string(one ? "Body tracking needs this model" : "Body tracking needs these models") + about +
                ", but no download source is configured on the hub:";
  }
  for (const records::ModelFile& f : missing) {
    std::string line = "\u2022  " + f.label + ", " + mb(f.size);
    if (!f.host.empty()) line += ", from " + f.host;
    out.files.push_back(std::move(line));
  }
  out.kept = out.downloadable ? "They are kept in " + models.dir + "."
                              : "Name where each file comes from in " + models.dir + "/" + std::string(kSourcesFile) +
                                    " and start the hub again, or put the files in " + models.dir + ".";
  return out;
}

std::string failure_reason(const records::BodyTrackingModels& models) {
  return models.error.value_or(kNoReason);
}

float filled(const ProgressRow& row) {
  // A row of unknown size shows an empty bar instead of dividing by zero. Below, the cap keeps the
  // bar at full when more bytes have arrived than were announced.
  if (row.total == 0) return 0;
  return static_cast<float>(std::min(1.0, static_cast<double>(row.done) / static_cast<double>(row.total)));
}

std::string amounts(const ProgressRow& row) { return mb(row.done) + " / " + mb(row.total); }

Progress progress(const records::BodyTrackingModels& models) {
  Progress out;
  ProgressRow overall{"Overall", 0, 0};
  if (models.download) {
    const records::ModelDownload& d = *models.download;
    for (const records::ModelFileProgress& f : d.files) out.rows.push_back(ProgressRow{f.label, f.done, f.total});
    overall.done = d.done;
    overall.total = d.total;
    // An index past the list leaves the source empty.
    if (d.current < d.files.size()) out.source = d.files[d.current].host;
  } else {
    // Before a download starts, the missing files stand in as rows at zero, so the same layout can
    // be drawn from the start.
    const auto missing = models.missing();
    for (const records::ModelFile& f : missing) {
      out.rows.push_back(ProgressRow{f.label, 0, f.size});
      overall.total += f.size;
    }
    if (!missing.empty()) out.source = missing.front().get().host;
  }
  // With a single file the overall row would only repeat that file's row.
  if (out.rows.size() >= 2) out.overall = overall;
  return out;
}

}  // namespace brivane::ui::body_models
