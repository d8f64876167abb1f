#include "platform/win32/win32_text.h"

#include "platform/win32/windows_api.h"

#include <algorithm>
#include <climits>

namespace stl2wrl::win32 {
namespace {

// The longest path the plain forms of the file functions take, without the
// terminating NUL.
constexpr std::size_t kLongestPlainPath = MAX_PATH - 1;
constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kUncStart = L"\\\\";
constexpr std::wstring_view kDeviceStart = L"\\\\.\\";

std::wstring converted(UINT code_page, DWORD flags, std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int wide_length = ::MultiByteToWideChar(code_page, flags, text.data(), length, nullptr, 0);
  if (wide_length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(code_page, flags, text.data(), length, wide.data(), wide_length);
  return wide;
}

// The absolute form of `name`; empty when the system cannot make it.
std::wstring full_path(const std::wstring& name) {
  DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  while (size > 0) {
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length < size) {
      full.resize(length);
      return full;
    }
    size = length;  // the current directory changed in between
  }
  return {};
}

}  // namespace

std::wstring wide_text(std::string_view text) {
  std::wstring wide = converted(CP_UTF8, MB_ERR_INVALID_CHARS, text);
  if (wide.empty()) wide = converted(CP_ACP, 0, text);
  return wide;
}

std::string utf8_text(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring wide_file_name(std::string_view name) {
  std::wstring wide = wide_text(name);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // Names in the "\\?\" and "\\.\" forms are the system's own already.
  if (wide.empty() || wide.starts_with(kLongPrefix) || wide.starts_with(kDeviceStart)) return wide;
  // Even a short relative name may reach past the limit from a deep folder.
  const std::wstring full = full_path(wide);
  if (full.size() <= kLongestPlainPath || full.starts_with(kDeviceStart)) return wide;
  if (full.starts_with(kUncStart))
    return std::wstring(kLongUncPrefix) + full.substr(kUncStart.size());
  return std::wstring(kLongPrefix) + full;
}

}  // namespace stl2wrl::win32
