{-# LANGUAGE OverloadedStrings #-}
module Main where

import Data.List (sort)

-- | Doubles a number.
double :: Int -> Int
double x = x * 2

{- a block
   comment -}
main :: IO ()
main = do
  let xs = [3, 1, 2] :: [Int]
  putStrLn ("sorted: " ++ show (sort xs) ++ "\n")
  print (double 0x10, 'c', True, Nothing :: Maybe Int)
