// The find bar of a report pane: a text, "match case", previous and next,
// and how many matches the pane holds. It lies inside the pane's own
// rectangle, under the text, so the page around the pane keeps its layout.
// It searches the document's bytes in place, on a thread of its own
// (PaneSearch): typing selects the first match from the selection on as soon
// as it is found, and the count shows once it is known.
#pragma once

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "pane/pane_search.h"
#include "pane/pane_text.h"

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
  // A child of `pane`, hidden until opened; the host's document outlives
  // it.
  PaneFindBar(QWidget& pane, FindBarHost& host);
  ~PaneFindBar() override;

  // Shows the bar with its text selected and the focus in it.
  void Open();
  void Close();
  // Selects the next match after the selection (or the one before it) and
  // scrolls it into view, once found.
  void FindNext(bool forward);
  // The pane has caught up with its document: where the text changed (a
  // report streams in), the count follows.
  void FollowText();

  QLineEdit* field() const { return field_; }
  QCheckBox* matchCase() const { return matchCase_; }
  QLabel* countLabel() const { return count_; }
  PaneSearch& search() { return search_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string Needle() const;
  // Searches for the field's text anew: from the selection's start when
  // `find`, then counts.
  void SearchAnew(bool find);
  // Results of the search thread, on the window's thread.
  void Found(std::uint64_t request, std::optional<PaneMatch> match);
  void Counted(std::uint64_t request, std::size_t count);

  FindBarHost& host_;
  QLineEdit* field_;
  QCheckBox* matchCase_;
  QLabel* count_;
  PaneSearch search_;
  std::uint64_t request_ = 0;  // the latest request, whose results show
};

}  // namespace velmora
