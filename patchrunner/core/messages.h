#pragma once
// The fixed failure texts of the updater, exactly as the user sees them.
#include <string>

namespace patchrunner::messages {

inline const std::string kPathTooLong = "指定されたパスが長すぎます";
inline const std::string kInvalidFileNameChars = "ファイル名に無効な文字が含まれています";
inline const std::string kInvalidPathChars = "パスに無効な文字が含まれています";
inline const std::string kInvalidSearchPattern = "検索パターンに無効な文字が含まれています";
inline const std::string kPathNotFound = "指定されたパスが見つかりません";
inline const std::string kFileNotFound = "指定されたファイルが見つかりません";
inline const std::string kFileAlreadyExists = "指定されたファイルは既に存在します";
inline const std::string kCannotCreateDirectory = "ディレクトリを作成できません";
inline const std::string kInvalidDirectoryName = "指定されたディレクトリ名は無効です";
inline const std::string kPathFormatNotSupported = "パスの形式がサポートされていません";
inline const std::string kDestinationInsideSource =
    "移動先のディレクトリが移動元のディレクトリと同じか、その中にあります";

inline const std::string kJournalMalformed = "ジャーナルを読み取れません";
inline const std::string kJournalForeign = "ジャーナルは別のフォルダーのものです";
inline const std::string kFileChanged = "移動が中断された後でファイルが変更されました";

inline const std::string kApplicationStateUnknown = "アプリケーションが終了したかどうかを確認できません";

}  // namespace patchrunner::messages
