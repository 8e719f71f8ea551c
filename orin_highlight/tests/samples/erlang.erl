%% A tiny server.
-module(demo).
-export([start/0, loop/1]).

% Starts the loop.
start() ->
    spawn(fun() -> loop(0) end).

loop(Count) ->
    receive
        {add, N} when is_integer(N) -> loop(Count + N);
        stop -> io:format("stopped at ~p~n", [Count]), ok;
        _ -> loop(16#FF + $a)
    end.
