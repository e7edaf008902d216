/*
 * Start and end events print their line and stamp the clock, and each update compares that stamp
 * with the present time to decide whether a summary is due. Quiet mode drops only the event lines:
 * the stamp is still taken, so summaries still appear. URLs stay in previous_ until stop, even
 * after they finish.
 */
#include "pelorand/cache/loggers/fallback_refresh_display.h"

namespace pelorand::cache::loggers {

void FallbackRefreshDisplay::line(CharWriter& out, const std::string& text) { out.write(text + "\n"); }

void FallbackRefreshDisplay::newEntry(CharWriter& out, const std::string& url, const RefreshInfo& info) {
  lastInstantOpt_.store(clock_->millis());
  if (quiet_) return;
  line(out, (info.download() ? "Downloading " : "Checking ") + shownUrl(url));
  out.flush();
}

void FallbackRefreshDisplay::removeEntry(CharWriter& out, const std::string& url, const RefreshInfo& info) {
  lastInstantOpt_.store(clock_->millis());
  if (quiet_) return;
  std::string text = info.watching() ? "(watching) " : "";
  if (info.download()) {
    text += info.success() ? "Downloaded " : "Failed to download ";
  } else {
    text += info.success() ? "Checked " : "Failed to check ";
  }
  line(out, text + shownUrl(url));
  out.flush();
}

void FallbackRefreshDisplay::stop(CharWriter& /*out*/) {
  previous_.clear();
  lastInstantOpt_.store(kNone);
}

std::string FallbackRefreshDisplay::describe(const RefreshInfo& info) {
  const auto* d = info.download();
  if (!d) return "Checking for updates";
  // Zero bytes with a known length still gives text: 0 of 2048 becomes "(0.00 %, 0 / 2048)".
  if (!d->length() && d->downloaded() == 0) return "";
  std::string text = "(";
  if (auto f = d->fraction()) text += formatFixed(100.0 * *f, 2) + " %, ";
  text += std::to_string(d->downloaded());
  if (d->length()) text += " / " + std::to_string(*d->length());
  return text + ")";
}

void FallbackRefreshDisplay::update(CharWriter& out, const std::vector<Entry>& /*done*/,
                                    const std::vector<Entry>& running, bool /*changed*/) {
  const std::int64_t now = clock_->millis();
  const std::int64_t last = lastInstantOpt_.load();
  // Without the kNone test the sum would lie far below any real time, and a block could print
  // before any event.
  if (last != kNone && now > last + 5000) {
    std::vector<const Entry*> listed;
    for (const Entry& entry : running) {
      if (previous_.contains(entry.first)) listed.push_back(&entry);
    }
    if (!listed.empty()) {
      line(out, "Still downloading:");
      for (const Entry* entry : listed) line(out, shownUrl(entry->first) + " " + describe(entry->second));
      line(out, "");
      out.flush();
      lastInstantOpt_.store(now);
    }
  }
  // Runs after the listing, so a URL first seen in this call can be listed by the next one at the
  // earliest.
  for (const Entry& entry : running) previous_.insert(entry.first);
}

}  // namespace pelorand::cache::loggers
