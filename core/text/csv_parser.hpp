#pragma once
// Reading CSV text: records of text fields, the double quote as quote character (two of them in
// a quoted field stand for one), a given one-character delimiter and line end. It never fails:
//
// - A quoted field ends at a quote that is followed (after optional spaces) by the delimiter, a
//   line end or the end of the text. Any other lone quote inside it is kept as a character, so
//   "He said "hi" there" reads as He said "hi" there.
// - A quoted field that never ends is read as an unquoted one, its opening quote included, so one
//   stray quote spoils one field and not the rest of the file.
// - A quote inside an unquoted field is an ordinary character.
// - Lines that are completely empty are skipped.
//
// Reading is linear in the text's length, also for hostile quoting.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

using CsvRecord = std::vector<std::string>;

// Tried in this order by detectCsvDelimiter.
inline constexpr std::array<char, 6> CSV_DELIMITER_CANDIDATES{',', '\t', '|', ';', '\x1e', '\x1f'};

class CsvParser {
 public:
  // An empty lineEnd makes the whole text one record (the record texts of the database).
  CsvParser(std::string_view text, char delimiter, std::string_view lineEnd);

  // The next record, or false at the end. source, when given, receives the record's text
  // without its line end.
  bool next(CsvRecord& fields, std::string_view* source = nullptr);

 private:
  enum class Stop { Delimiter, LineEnd, End };

  bool atLineEnd(std::size_t i) const;
  Stop readField(CsvRecord& fields);
  bool readQuoted(std::string& value, std::size_t& end);
  Stop stopAt(std::size_t i);

  std::string_view text_;
  char delimiter_;
  std::string_view lineEnd_;
  std::size_t pos_ = 0;
  // No run of quotes that starts at or after this position closes a quoted field (learnt from
  // a quoted field that ran to the end of the text), which keeps stray quotes linear.
  std::size_t noCloseFrom_ = std::string_view::npos;
};

// Every record of the text.
std::vector<CsvRecord> parseCsv(std::string_view text, char delimiter, std::string_view lineEnd);

// "\r\n", "\n" or "\r": the line end that the first MiB uses most, quoted stretches aside; "\n"
// when a "\n" comes before the first "\r" or there is none.
std::string_view detectCsvLineEnd(std::string_view text);

// Of CSV_DELIMITER_CANDIDATES, the one that splits the first ten records into more than 1.99
// fields on average; a later candidate wins only with a strictly higher average and a variation
// (sum of field-count differences between consecutive records) no larger. "," when none does.
char detectCsvDelimiter(std::string_view text, std::string_view lineEnd);

}  // namespace korvella
