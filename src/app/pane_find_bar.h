// The find bar of a report pane: a text, "match case", previous and next,
// and how many matches the pane holds. It lies inside the pane's own
// rectangle, under the text, so the page around the pane keeps its layout.
// It searches the document's bytes in place.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace velmora::app {

class ReportPaneWidget;

class PaneFindBar final : public QWidget {
  Q_OBJECT

 public:
  explicit PaneFindBar(ReportPaneWidget& pane);

  // Shows the bar with its text selected and the focus in it.
  void Open();
  void Close();
  // Selects the next match after the selection (or the one before it) and
  // scrolls it into view; false when there is none.
  bool FindNext(bool forward);
  // Counts the matches anew; what the count label shows.
  std::size_t CountMatches();
  // The pane has caught up with its document: where the text changed (a
  // report streams in), the count follows, a few times a second at most.
  void FollowText();

  QLineEdit* field() const { return field_; }
  QCheckBox* matchCase() const { return matchCase_; }
  QLabel* countLabel() const { return count_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string Needle() const;
  // The text's length and edit count: what a count was made for.
  std::pair<std::size_t, std::uint64_t> TextState() const;

  ReportPaneWidget& pane_;
  QLineEdit* field_;
  QCheckBox* matchCase_;
  QLabel* count_;
  QTimer recount_;
  std::pair<std::size_t, std::uint64_t> countedText_;
};

}  // namespace velmora::app
