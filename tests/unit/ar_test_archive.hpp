// Builders of AR archives for the AR unit tables: member headers as the format lays them out.
#pragma once
#include <string>

namespace ar_test {

// A header field: cut or padded with blanks to its width.
inline std::string field(const std::string &v, size_t width)
{
  std::string s = v.substr(0, width);
  s.resize(width, ' ');
  return s;
}

// One regular member: header, data and the pad byte after odd-sized data. size, when given,
// is the header's size text instead of the data's true size.
inline std::string member(const std::string &name, const std::string &data, const std::string &size = "")
{
  std::string m = field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
                  field(size.empty() ? std::to_string(data.size()) : size, 10) + "`\n" + data;
  return m.size() & 1 ? m + "\n" : m;
}

} // namespace ar_test
