(** A small module. *)
module Shape = struct
  type t = Circle of float | Square of float

  (* The area. *)
  let area = function
    | Circle r -> 3.14 *. r *. r
    | Square s -> s *. s
end

let () =
  let name = "world\n" in
  let big = 0x1F + 1_000 in
  Printf.printf "%s %d %f %c\n" name big (Shape.area (Shape.Circle 2.0)) 'x';
  if true && big > 0 then print_endline {|raw "string"|}
