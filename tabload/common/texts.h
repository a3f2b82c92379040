#pragma once
// The import tool's own texts, as the user sees them.
#include <cstdint>
#include <string>

namespace tabload::texts {

inline constexpr const char* kErrorCaption = "エラー";
inline constexpr const char* kConfirmCaption = "確認";
inline constexpr const char* kCompleted = "完了しました。";
inline constexpr const char* kRunFailed = "CSVファイルのインポートに失敗しました。";
inline constexpr const char* kConnectFailed = "データベースに接続できません";

/// "行: %d で読み込みエラーが発生しました。"
inline std::string LineRefused(std::int64_t lineNumber) {
    return "行: " + std::to_string(lineNumber) + " で読み込みエラーが発生しました。";
}

}  // namespace tabload::texts
