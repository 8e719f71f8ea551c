# A bucket
variable "region" {
  type    = string
  default = "eu-west-1"
}

resource "aws_s3_bucket" "logs" {
  bucket = "logs-${var.region}"
  count  = 2
  tags = {
    Name = "logs \"main\""
  }
  // a comment
  enabled = true
}
