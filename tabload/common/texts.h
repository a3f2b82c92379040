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
// The connection was lost while committing: neither success nor rollback can be claimed.
inline constexpr const char* kCommitOutcomeUnknown =
    "コミット中にデータベースとの接続が切れました。インポートが反映されたかどうかをデータベースで確認してください。";

/// "行: %d で読み込みエラーが発生しました。"
inline std::string LineRefused(std::int64_t lineNumber) {
    return "行: " + std::to_string(lineNumber) + " で読み込みエラーが発生しました。";
}

}  // namespace tabload::texts
