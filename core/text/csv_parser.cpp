/*
 * Walks CSV text with one cursor, pos_, and guesses the line end and delimiter of text whose
 * format is unknown. next() skips empty lines, then calls readField() until a field stops at a
 * line end or the end of the text. readField() tries readQuoted() first and falls back to a plain
 * scan, and stopAt() moves the cursor past the field. detectCsvDelimiter() runs a trial parse per
 * candidate, so it needs the line end beforehand.
 */
#include "core/text/csv_parser.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace korvella {

// Only views are stored, so the characters of text and lineEnd must outlive the parser.
CsvParser::CsvParser(std::string_view text, char delimiter, std::string_view lineEnd)
    : text_(text), delimiter_(delimiter), lineEnd_(lineEnd) {}

bool CsvParser::atLineEnd(std::size_t i) const {
  return !lineEnd_.empty() && text_[i] == lineEnd_[0] && text_.compare(i, lineEnd_.size(), lineEnd_) == 0;
}

bool CsvParser::next(CsvRecord& fields, std::string_view* source) {
  fields.clear();
  while (pos_ < text_.size() && atLineEnd(pos_)) pos_ += lineEnd_.size();
  if (pos_ >= text_.size()) return false;
  std::size_t start = pos_;
  std::size_t end = pos_;
  for (;;) {
    Stop stop = readField(fields);
    // A delimiter as the last character still leads to one more readField() call, so "a," gives
    // "a" and an empty field.
    if (stop == Stop::Delimiter) continue;
    end = stop == Stop::LineEnd ? pos_ - lineEnd_.size() : text_.size();
    break;
  }
  if (source) *source = text_.substr(start, end - start);
  return true;
}

// i must be the end of the text, a delimiter or a line end; the last is assumed, not tested.
CsvParser::Stop CsvParser::stopAt(std::size_t i) {
  if (i >= text_.size()) {
    pos_ = text_.size();
    return Stop::End;
  }
  if (text_[i] == delimiter_) {
    pos_ = i + 1;
    return Stop::Delimiter;
  }
  pos_ = i + lineEnd_.size();
  return Stop::LineEnd;
}

CsvParser::Stop CsvParser::readField(CsvRecord& fields) {
  if (pos_ < text_.size() && text_[pos_] == '"') {
    std::string value;
    std::size_t end = 0;
    // On failure pos_ still stands on the opening quote, so the scan below takes that quote into
    // the field.
    if (readQuoted(value, end)) {
      fields.push_back(std::move(value));
      return stopAt(end);
    }
  }
  const char lineEndStart = lineEnd_.empty() ? delimiter_ : lineEnd_[0];
  std::size_t i = pos_;
  for (; i < text_.size(); ++i) {
    char c = text_[i];
    if (c == delimiter_ || (c == lineEndStart && atLineEnd(i))) break;
  }
  fields.emplace_back(text_.substr(pos_, i - pos_));
  return stopAt(i);
}

bool CsvParser::readQuoted(std::string& value, std::size_t& end) {
  const std::size_t size = text_.size();
  std::size_t i = pos_ + 1;
  for (;;) {
    std::size_t q = text_.find('"', i);
    // What happens from the first quote of a run does not depend on where the field opened, so an
    // earlier failure holds here too. A quote reached inside a run may be paired differently and
    // is tried again.
    bool runStart = q != std::string_view::npos && text_[q - 1] != '"';
    if (q == std::string_view::npos || (runStart && q >= noCloseFrom_)) break;
    if (q + 1 < size && text_[q + 1] == '"') {
      value.append(text_.substr(i, q - i)).push_back('"');
      i = q + 2;
      continue;
    }
    std::size_t j = q + 1;
    while (j < size && (text_[j] == ' ' || (text_[j] == '\t' && delimiter_ != '\t'))) ++j;
    // In "x" ,y the space after the closing quote is dropped. In "a" b" the first inner quote is
    // kept, and the space after it is read again as content.
    if (j == size || text_[j] == delimiter_ || atLineEnd(j)) {
      value.append(text_.substr(i, q - i));
      end = j;
      return true;
    }
    value.append(text_.substr(i, q + 1 - i));
    i = q + 1;
  }
  // Runs of quotes that start after the opening one's own run were all tried, none closed.
  noCloseFrom_ = std::min(noCloseFrom_, pos_ + 2);
  value.clear();
  return false;
}

std::vector<CsvRecord> parseCsv(std::string_view text, char delimiter, std::string_view lineEnd) {
  std::vector<CsvRecord> records;
  CsvParser parser(text, delimiter, lineEnd);
  CsvRecord record;
  while (parser.next(record)) {
    std::size_t width = record.size();
    records.push_back(std::move(record));
    record = CsvRecord();
    record.reserve(width);
  }
  return records;
}

std::string_view detectCsvLineEnd(std::string_view text) {
  std::string_view head = text.substr(0, 1 << 20);
  // Quoted stretches run from a quote to the next one; a last quote without a partner opens none.
  std::size_t quotes = static_cast<std::size_t>(std::count(head.begin(), head.end(), '"'));
  std::size_t unmatched = quotes % 2 ? head.rfind('"') : std::string_view::npos;
  bool quoted = false, afterCr = false;
  std::size_t seen = 0, crs = 0, crLfs = 0;
  std::optional<std::size_t> firstCr, firstLf;
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '"' && i != unmatched) {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == '\r') {
      ++crs;
      if (!firstCr) firstCr = seen;
    } else if (c == '\n') {
      if (!firstLf) firstLf = seen;
      if (afterCr) ++crLfs;
    }
    afterCr = c == '\r';
    ++seen;
  }
  if (crs == 0 || (firstLf && *firstLf < *firstCr)) return "\n";
  // More than half of the carriage returns must be followed by a line feed: 2 of 3 gives 4 >= 4
  // and "\r\n", 1 of 2 gives 2 >= 3 and so "\r".
  return 2 * crLfs >= crs + 1 ? "\r\n" : "\r";
}

char detectCsvDelimiter(std::string_view text, std::string_view lineEnd) {
  std::optional<char> best;
  std::size_t bestVariation = 0;
  double bestAverage = 0;
  for (char candidate : CSV_DELIMITER_CANDIDATES) {
    CsvParser parser(text, candidate, lineEnd);
    CsvRecord record;
    std::size_t records = 0, fields = 0, variation = 0, previous = 0;
    while (records < 10 && parser.next(record)) {
      if (records > 0)
        variation += record.size() > previous ? record.size() - previous : previous - record.size();
      previous = record.size();
      fields += record.size();
      ++records;
    }
    double average = records ? static_cast<double>(fields) / static_cast<double>(records) : 0;
    // With ten records at most, 1.99 amounts to an average of two: 19 fields in ten records give
    // 1.9 and fail. If each line looks like a;b;c,d the comma scores 2, then ";" scores 3 with
    // equal variation and replaces it.
    if (average > 1.99 && (!best || (variation <= bestVariation && average > bestAverage))) {
      best = candidate;
      bestVariation = variation;
      bestAverage = average;
    }
  }
  return best.value_or(',');
}

}  // namespace korvella
