(ns demo.core
  (:require [clojure.string :as str]))

; Greets a person.
(defn greet [name]
  (str "Hello, \"" name "\"!\n"))

(def answer 42)
(let [xs [1 2.5 3/4] m {:a 1 :b nil}]
  (when (true? (map? m))
    (println (greet "world") #"\d+" \a)))
