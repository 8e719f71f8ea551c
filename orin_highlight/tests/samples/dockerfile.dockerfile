# syntax=docker/dockerfile:1
FROM debian:12 AS build
ARG VERSION=1.2
ENV APP_HOME=/app PATH="$PATH:/app/bin"
RUN apt-get update && apt-get install -y --no-install-recommends curl \
    && rm -rf /var/lib/apt/lists/*
COPY --from=build ./src "${APP_HOME}"
EXPOSE 8080
CMD ["./app", "--port", "8080"]
