; The peer's side of bench/compare_clips.sh: the same workload as korvane_workload.cpp in the
; CLIPS object system. The script defines ?*items* and ?*dir* and then calls one of the step
; functions at the end of this file; each prints "name value" lines as korvane_workload does.

(defglobal ?*touched* = 0)

; A <- B <- C with ten slots: six doubles, four strings.
(defclass A (is-a USER) (role concrete)
  (slot d1 (type FLOAT)) (slot d2 (type FLOAT)) (slot d3 (type FLOAT))
  (slot d4 (type FLOAT)) (slot d5 (type FLOAT)) (slot d6 (type FLOAT))
  (slot s1 (type STRING)) (slot s2 (type STRING)) (slot s3 (type STRING)) (slot s4 (type STRING)))
(defclass B (is-a A) (role concrete))
(defclass C (is-a B) (role concrete))

; The message at all three levels, the ancestor's part first (call-next-handler before the body).
(defmessage-handler A touch () (bind ?*touched* (+ ?*touched* 1)))
(defmessage-handler B touch () (call-next-handler) (bind ?*touched* (+ ?*touched* 1)))
(defmessage-handler C touch () (call-next-handler) (bind ?*touched* (+ ?*touched* 1)))

(deffunction resident-bytes ()
  (open "/proc/self/statm" statm "r")
  (bind ?pages (read statm))
  (bind ?resident (read statm))
  (close statm)
  (* ?resident 4096))

(deffunction report (?name ?value) (printout t ?name " " ?value crlf))

(deffunction make-items (?n)
  (loop-for-count (?i 0 (- ?n 1)) do
    (bind ?name (str-cat "i" ?i))
    (make-instance (sym-cat ?name) of C
      (d1 (+ ?i 0.25)) (d2 (+ ?i 0.5)) (d3 (+ ?i 0.75))
      (d4 (+ ?i 1.0)) (d5 (+ ?i 1.25)) (d6 (+ ?i 1.5))
      (s1 ?name) (s2 "pump") (s3 "stainless steel") (s4 "kg/h"))))

(deffunction step-make (?n ?dir)
  (bind ?rss0 (resident-bytes))
  (bind ?t (time))
  (make-items ?n)
  (report make_s (- (time) ?t))
  (report bytes_per_variable (/ (- (resident-bytes) ?rss0) (* 10.0 ?n)))
  (bind ?all (find-all-instances ((?x C)) TRUE))
  (bind ?*touched* 0)
  (bind ?t (time))
  (foreach ?x ?all (send ?x touch))
  (bind ?took (- (time) ?t))
  (if (<> ?*touched* (* 3 ?n)) then (printout t "error touched " ?*touched* crlf))
  (report call_us (/ (* ?took 1000000.0) ?n))
  (bind ?t (time))
  (save-instances (str-cat ?dir "/clips.txt"))
  (report save_text_s (- (time) ?t))
  (bind ?t (time))
  (bsave-instances (str-cat ?dir "/clips.bin"))
  (report save_bytes_s (- (time) ?t)))

(deffunction step-load-text (?dir)
  (bind ?t (time))
  (bind ?count (load-instances (str-cat ?dir "/clips.txt")))
  (report load_text_s (- (time) ?t))
  (if (<= ?count 0) then (printout t "error loaded " ?count crlf)))

(deffunction step-load-bytes (?dir)
  (bind ?t (time))
  (bind ?count (bload-instances (str-cat ?dir "/clips.bin")))
  (report load_bytes_s (- (time) ?t))
  (if (<= ?count 0) then (printout t "error loaded " ?count crlf)))
