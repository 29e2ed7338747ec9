% A drum part as a notation program writes it: LilyPond's drum mode.
% lilypond drums.ly makes drums.midi; tokka reads it as a pattern.
\version "2.24.0"
\score {
  \new DrumStaff \drummode {
    \time 4/4 \tempo 4 = 100
    \repeat unfold 3 {
      <bd hh>8\f hh8\mp <sn hh>8\ff hh8\mp <bd hh>8\f <bd hh>8\f <sn hh>8\ff hh8\mp |
    }
    <bd cymc>8\f hh8\mp <sn hh>8\ff hh8\mp <bd hh>8\f tomfh16\f tomfh16\f <sn tomfl>8\ff sn16\p sn16\mp |
  }
  \midi { }
}
