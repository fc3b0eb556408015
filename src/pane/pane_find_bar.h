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

namespace velmora {

class PaneDocument;

// What the find bar needs of the pane it lies in; the pane's editor offers
// it, so the bar knows nothing else of the editor.
class FindBarHost {
 public:
  // The document that is searched.
  virtual PaneDocument& SearchedDocument() const = 0;
  // The selection as byte offsets, anchor first.
  virtual std::pair<std::size_t, std::size_t> Selection() const = 0;
  // Selects a match and scrolls it into view.
  virtual void Select(std::size_t anchor, std::size_t caret) = 0;
  // The bar was shown or hidden: the text makes room for it, or takes the
  // room back.
  virtual void PlaceFindBar() = 0;

 protected:
  ~FindBarHost() = default;
};

class PaneFindBar final : public QWidget {
  Q_OBJECT

 public:
  // A child of `pane`, hidden until opened.
  PaneFindBar(QWidget& pane, FindBarHost& host);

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

  FindBarHost& host_;
  QLineEdit* field_;
  QCheckBox* matchCase_;
  QLabel* count_;
  QTimer recount_;
  std::pair<std::size_t, std::uint64_t> countedText_;
};

}  // namespace velmora
