/*
 * Defines fixed message texts for files that cannot be opened and data that ends early, and
 * appends the latter.
 */
#include "archive/report.h"

namespace velmora {

namespace text {
const ReportFormat kNoFileChosen("请指定要分析的文件!!!");
const ReportFormat kCannotOpenFile("打开指定分析文件错误!!!");
const ReportFormat kCannotMapFile("打开文件错误");
const ReportFormat kNameTooLong("保存符号长度内存不足");
const ReportFormat kDataEnded("【数据已到末尾，其余内容无法读取】\r\n");
}  // namespace text

void Report::NoteDataEnded() { Append(text::kDataEnded); }

}  // namespace velmora
